# The Debian packages (make deb: cpack -G DEB in the build tree): what
# `make install` installs, under /usr, with the shared libraries' packages
# found by dpkg-shlibdeps rather than listed by hand. One package per
# install component: tarnix (core) and, with TARNIX_MPI, tarnix-mpi, so
# that only the second depends on Open MPI.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnix)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL core)
set(CPACK_DEBIAN_CORE_PACKAGE_NAME tarnix)
if(TARNIX_MPI)
  list(APPEND CPACK_COMPONENTS_ALL mpi)
  set(CPACK_DEBIAN_MPI_PACKAGE_NAME tarnix-mpi)
  set(CPACK_COMPONENT_MPI_DESCRIPTION "tarnix's fast mode over the processes of an MPI job (mpirun -np N tarnix-mpi),
with the same results as tarnix on one machine.")
  set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS "tarnix (= ${PROJECT_VERSION})")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ancestry proportions and allele frequencies from SNP genotypes")
set(CPACK_PACKAGE_DESCRIPTION "tarnix estimates, by maximum likelihood, the ancestry proportions (Q) of
individuals and the allele frequencies (P) of K ancestral populations from
genotypes at biallelic SNPs (PLINK .bed, VCF/BCF or PED input), with
cross-validation for K, aligned repeated runs and an HTML report.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tarnix developers <tarnix@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug symbols stay in the build tree; the package carries stripped programs.
set(CPACK_STRIP_FILES ON)
if(TARNIX_PYTHON)
  # The module imports numpy; the interpreter's own version is what the
  # extension was built for.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_CORE_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "plink1.9, snakemake")
include(CPack)
