/*
 * Formats user input for messages. Printable escapes only control bytes. Excerpt escapes
 * backslashes and every byte outside printable ASCII, and stops after kQuotedChars bytes. Quoted
 * wraps an excerpt in single quotes. Note writes one line to standard error, prefixed with the
 * name SetCommandName stored.
 */
#include "Messages.h"

#include <cstdio>

namespace veska {

namespace {
std::string gCommand;
const char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}
}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) AppendHexByte(out, c);
    else out += static_cast<char>(c);
  }
  return out;
}

std::string Excerpt(const std::string& token) {
  std::string out;
  size_t shown = 0;
  for (unsigned char c : token) {
    if (shown == kQuotedChars) break;
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      AppendHexByte(out, c);
    }
    ++shown;
  }
  if (shown < token.size()) out += "... (" + std::to_string(token.size()) + " bytes)";
  return out;
}

std::string Quoted(const std::string& token) {
  if (token.size() <= kQuotedChars) return "'" + Excerpt(token) + "'";
  // A long token is cut before Excerpt sees it, so Excerpt adds no length of its own and the "..."
  // and byte count follow inside and after the closing quote; a 100-byte token shows 60 bytes,
  // then "...' (100 bytes)".
  const std::string shown = Excerpt(token.substr(0, kQuotedChars));
  return "'" + shown + "...' (" + std::to_string(token.size()) + " bytes)";
}

void SetCommandName(const std::string& name) { gCommand = name; }

void Note(const std::string& text) {
  fprintf(stderr, "veska%s%s: %s\n", gCommand.empty() ? "" : " ", gCommand.c_str(), Printable(text).c_str());
}

}  // namespace veska
