// The standard descriptors, made safe before the tool opens anything.
#pragma once

namespace mervalo::tool {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the tool opens
// later takes its number: a message for standard error must never land in an output file, and a
// pipe the tool makes must never be read as its standard input. Each is opened in the mode opposite
// to its use (0 write-only, 1 and 2 read-only), so that it still acts as the closed descriptor the
// caller gave: a read or write on it fails with EBADF and is reported as such. False when /dev/null
// cannot be opened.
bool open_standard_descriptors();

}  // namespace mervalo::tool
