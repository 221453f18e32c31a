// How an entry taken from the queue appears in the trace. An entry that
// begins with one of the keyboard's status bytes (06, 15, 17, 60, E0) is a
// command's answer and is written in hex. Any other entry is card data and
// is written only as its shape: the sentinels and field separators
// (% ; ? ^ =) in their places, every other byte as '*', so that its length
// and structure show and none of its content does.
#pragma once

#include <cstddef>

namespace torva::trace {

bool IsKeyboardAnswer(const unsigned char *bytes, size_t count);

// Writes the shape of `count` bytes into `shape` (room for count + 1) and
// ends it with a NUL.
void CardShape(const unsigned char *bytes, size_t count, char *shape);

}  // namespace torva::trace
