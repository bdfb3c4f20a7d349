#include "linereader.h"

#include <cstdlib>
#include <cstring>

// Read-ahead beyond one piece: large enough that the file is read in big
// blocks, small next to the genotype block. The fuzzing build makes it a
// few bytes, so that short inputs cross refills at every place.
#ifndef TARNIX_LINEREADER_CHUNK
#define TARNIX_LINEREADER_CHUNK (int64_t(1) << 20)
#endif
static constexpr int64_t CHUNK = TARNIX_LINEREADER_CHUNK;

LineReader::~LineReader() { free(buf_); }

bool LineReader::reserve(int64_t cap)
{
    if (cap < 1 || cap > INT64_MAX - CHUNK - 1) return false;
    size_ = cap + CHUNK + 1;
    buf_ = static_cast<char *>(malloc(static_cast<size_t>(size_)));
    cap_ = cap;
    return buf_ != nullptr;
}

// Moves the unread data to the front and reads as much as fits behind it,
// keeping one byte for the sentinel.
void LineReader::refill()
{
    int64_t avail = end_ - pos_;
    if (pos_ > 0) {
        memmove(buf_, buf_ + pos_, static_cast<size_t>(avail));
        pos_ = 0;
        end_ = avail;
    }
    size_t n = fread(buf_ + end_, 1, static_cast<size_t>(size_ - 1 - end_), f_);
    if (n == 0) eof_ = true;  // end of file or read error, as for fgets
    end_ += static_cast<int64_t>(n);
}

bool LineReader::next(char **line, int64_t *len)
{
    if (last_ >= 0) {
        buf_[last_] = saved_;
        pos_ = last_;
        last_ = -1;
    }
    int64_t scanned = 0;  // bytes of the piece already known to hold no newline
    int64_t n;
    for (;;) {
        int64_t avail = end_ - pos_;
        int64_t lim = avail < cap_ ? avail : cap_;
        const void *nl = memchr(buf_ + pos_ + scanned, '\n', static_cast<size_t>(lim - scanned));
        if (nl != nullptr) {
            n = static_cast<const char *>(nl) - (buf_ + pos_) + 1;
            break;
        }
        scanned = lim;
        if (avail >= cap_) {
            n = cap_;
            break;
        }
        if (eof_) {
            if (avail == 0) return false;
            n = avail;
            break;
        }
        refill();
    }
    *line = buf_ + pos_;
    *len = n;
    last_ = pos_ + n;
    saved_ = buf_[last_];
    buf_[last_] = '\0';
    return true;
}
