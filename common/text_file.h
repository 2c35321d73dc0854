#pragma once

#include <string>

// Turning the bytes of a text file into the program's UTF-8. Pure: no errors, no side
// effects, any thread.
namespace tw {

// The text of a file whose bytes are `bytes`, as UTF-8. Bytes that start with a UTF-16
// byte-order mark (FF FE little-endian, FE FF big-endian) are decoded from UTF-16 and
// returned without the mark; an unpaired surrogate and an odd last byte each become
// U+FFFD. Any other bytes, a UTF-8 byte-order mark included, are returned unchanged and
// unchecked.
std::string textFromFileBytes(std::string bytes);

}  // namespace tw
