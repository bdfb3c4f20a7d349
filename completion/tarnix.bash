# bash completion for tarnix, tarnix-sim and tarnix-mpi. The flags are read
# from the program's own --help, so the completion knows every flag of the
# installed version and no list here can fall behind it.

_tarnix_flags()
{
    "$1" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}

_tarnix()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --bfile)
            # A PLINK prefix: the .bed files' names without the extension.
            local f
            COMPREPLY=()
            while IFS= read -r f; do COMPREPLY+=("${f%.bed}"); done < <(compgen -f -X '!*.bed' -- "$cur")
            return ;;
        --pfile)
            local f
            COMPREPLY=()
            while IFS= read -r f; do COMPREPLY+=("${f%.pgen}"); done < <(compgen -f -X '!*.pgen' -- "$cur")
            return ;;
        --ped)
            local f
            COMPREPLY=()
            while IFS= read -r f; do COMPREPLY+=("${f%.ped}"); done < <(compgen -f -X '!*.ped' -- "$cur")
            return ;;
        --gl)
            COMPREPLY=($(compgen -W "GT PL GL" -- "$cur"))
            return ;;
        --start)
            COMPREPLY=($(compgen -W "sketch random" -- "$cur"))
            return ;;
        --colours|--colors)
            COMPREPLY=($(compgen -W "default okabe-ito tol-muted tol-bright tableau10 set1 greys" -- "$cur"))
            return ;;
        --gl-out)
            COMPREPLY=($(compgen -W "beagle vcf beagle,vcf" -- "$cur"))
            return ;;
        --pgen|--pvar|--psam|--vcf|--beagle|--fam|--update-sex|--init-q|--init-p|--supervised|--project|--resume|--labels|--group-order|--out)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_tarnix_flags "${COMP_WORDS[0]}")" -- "$cur"))
    else
        # The classic mode's parameter file, or ADMIXTURE's FILE.bed K.
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _tarnix tarnix tarnix-sim tarnix-mpi
