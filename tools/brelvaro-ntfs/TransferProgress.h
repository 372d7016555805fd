#pragma once
// One line on a terminal for long copies (import, export, put, cat to a
// file): bytes and files done, the rate and, when the total is known, the
// time left. main() switches it on when standard error is a terminal;
// otherwise, and in tests that run commands in-process, every call does nothing.
#include <cstdint>
#include <iosfwd>

namespace brelvaro::ntfscli {

namespace progress {
// The line goes to terminal, rewritten at most five times a second.
void enable(std::ostream& terminal);
// Bytes the whole command will copy, for the time left.
void expectBytes(std::uint64_t total);
void addBytes(std::uint64_t count);
void fileDone();
// Takes the line off the screen, before a message or at the end.
void clear();
} // namespace progress

} // namespace brelvaro::ntfscli
