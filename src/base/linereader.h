// A bounded line reader with the semantics of repeated fgets() calls, but
// with 64-bit piece sizes and without copying each line out of the read
// buffer: the genotype reader and the dimension count take whole lines of
// several megabytes at page-cache speed.
#ifndef TARNIX_LINEREADER_H
#define TARNIX_LINEREADER_H

#include <cstdint>
#include <cstdio>

class LineReader {
  public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Needs cap >= 1: the most bytes one piece may hold, its newline included
    // (fgets with a buffer of cap + 1). Obtains the buffer; false when it
    // cannot be had (the reader is then unusable).
    bool reserve(int64_t cap);

    // Reads from `f` from its current position on; `f` stays the caller's.
    void attach(FILE *f) { f_ = f; }

    // The next piece: the bytes up to and including the next newline, or
    // the next cap bytes when no newline comes sooner, or what is left at
    // the end of the file. Returns false when nothing is left. Otherwise
    // *line addresses the piece, *len (> 0) is its length, and line[len] is
    // a zero byte, so the piece reads as the C string fgets would have
    // produced (an inner zero byte ends that string early). Both stay valid
    // until the next call.
    bool next(char **line, int64_t *len);

  private:
    void refill();

    FILE *f_ = nullptr;
    char *buf_ = nullptr;
    int64_t size_ = 0;      // bytes of buf_, the sentinel's place included
    int64_t cap_ = 0;
    int64_t pos_ = 0;       // start of the unread data
    int64_t end_ = 0;       // end of the data in buf_
    int64_t last_ = -1;     // where the sentinel of the last piece stands
    char saved_ = 0;        // the byte the sentinel replaced
    bool eof_ = false;
};

#endif
