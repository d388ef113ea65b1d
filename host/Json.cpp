#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veska {

std::string NumberText(double value) {
  char buf[40];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    snprintf(buf, sizeof buf, "%.0f", value == 0.0 ? 0.0 : value);
  } else {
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

std::string JsonWriter::Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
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
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace veska
