// A small streaming JSON writer: objects, arrays, strings, numbers, booleans and null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska {

// A number as the outputs print it, JSON and text alike: the shortest form that reads back as the
// same double, whole numbers without a point or an exponent.
std::string NumberText(double value);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(const std::string& key);
  JsonWriter& String(const std::string& value);
  // NumberText(value); non-finite numbers have no JSON form and are written as null.
  JsonWriter& Number(double value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& Text() const { return mOut; }

  static std::string Quote(const std::string& text);

 private:
  void BeforeValue();
  std::string mOut;
  std::vector<bool> mFirst;  // per open container: nothing written yet
  bool mAfterKey = false;
};

}  // namespace veska
