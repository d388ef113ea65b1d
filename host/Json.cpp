/*
 * Turns values into JSON text: JsonWriter appends to mOut, keeping one flag in mFirst per open
 * object or array so that BeforeValue() puts a comma before every item but the first. Key() sets
 * mAfterKey so the value after it gets no comma. Numbers get the shortest text that reads back as
 * the same double, and strings are quoted with escapes, any byte that is not UTF-8 becoming
 * U+FFFD.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veska {

std::string NumberText(double value) {
  char buf[40];
  // Whole values below 1e15 print with no fraction (3.0 gives "3"); mapping 0.0 to 0.0 turns -0.0
  // into "0" rather than "-0".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    snprintf(buf, sizeof buf, "%.0f", value == 0.0 ? 0.0 : value);
  } else {
    // Tries more significant digits until strtod reads the same double back: 0.1 stops at
    // precision 1 as "0.1".
    for (int precision = 1; precision <= 17; ++precision) {
      snprintf(buf, sizeof buf, "%.*g", precision, value);
      if (strtod(buf, nullptr) == value) break;
    }
  }
  return buf;
}

void JsonWriter::BeforeValue() {
  if (mAfterKey) {
    mAfterKey = false;
    return;
  }
  // At the top level the stack is empty, so no comma is added.
  if (!mFirst.empty()) {
    if (!mFirst.back()) mOut += ',';
    mFirst.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  mOut += '{';
  mFirst.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  mOut += '}';
  mFirst.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  mOut += '[';
  mFirst.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  mOut += ']';
  mFirst.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(const std::string& key) {
  BeforeValue();
  mOut += Quote(key);
  mOut += ':';
  mAfterKey = true;
  return *this;
}

JsonWriter& JsonWriter::String(const std::string& value) {
  BeforeValue();
  mOut += Quote(value);
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  BeforeValue();
  // JSON has no NaN or infinity, so these are written as null.
  if (!std::isfinite(value)) {
    mOut += "null";
    return *this;
  }
  mOut += NumberText(value);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  mOut += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  mOut += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  mOut += "null";
  return *this;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when the byte there does not start one.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  // A byte past the end reads as 0, which fails every continuation test, so a cut-off sequence
  // gives 0.
  const auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  const unsigned c = byte(0);
  if (c < 0x80) return 1;
  if (in(c, 0xc2, 0xdf)) return in(byte(1), 0x80, 0xbf) ? 2 : 0;
  if (in(c, 0xe0, 0xef)) {
    // After E0 the second byte must be A0 or more, which rules out overlong forms; after ED it
    // must be 9F or less, which rules out surrogates.
    const unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
    return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xbf) ? 3 : 0;
  }
  if (in(c, 0xf0, 0xf4)) {
    // After F0 the second byte must be 90 or more (no overlong form); after F4 it must be 8F or
    // less (nothing past U+10FFFF).
    const unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
    return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xbf) && in(byte(3), 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string JsonWriter::Quote(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (const size_t n = Utf8SequenceAt(text, i)) {
          out.append(text, i, n);
          i += n;
          continue;
        } else {
          // JSON text is Unicode: a byte that is not UTF-8 (a file name in another encoding)
          // becomes the replacement character, one for each such byte.
          out += "\\ufffd";
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace veska
