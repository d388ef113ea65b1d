// What `veska` says about its input: tokens quoted safely, and notes on standard error.
#pragma once

#include <string>

namespace veska {

// A token from the user's input as a message quotes it: in single quotes, at most
// kQuotedChars characters of it (then "..." and its full length), with every byte that is not
// printable ASCII shown as \xHH (and a backslash as \\), so that no input can spread a message
// over several lines, move the cursor or fill the terminal.
inline constexpr size_t kQuotedChars = 60;
std::string Quoted(const std::string& token);
// The same without the quotes, for a token that leads a message ("--set NAME=VALUE: ...").
std::string Excerpt(const std::string& token);

// Text as a message shows it: every control byte (below 0x20, and 0x7f) as \xHH, everything
// else as it is, so that a path or a message echoing one stays on its line and cannot drive
// the terminal, while a name in UTF-8 still reads as itself.
std::string Printable(const std::string& text);

// The command's name in notes ("process", "editor" ...); main sets it once.
void SetCommandName(const std::string& name);
// One line on standard error, "veska COMMAND: TEXT" (TEXT made Printable): something the user
// should know that does not stop the command.
void Note(const std::string& text);

}  // namespace veska
