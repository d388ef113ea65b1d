// A plug-in parameter: kind, range, shape, constraint, display and an atomically held value.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

// Where a parameter change came from, as the framework reports it.
enum EParamSource {
  kReset = 0,
  kHost,
  kPresetRecall,
  kUI,
  kDelegate,
  kRecompile,
  kUnknown,
  kNumParamSources
};

const char* ParamSourceStr(EParamSource source);

class IParam {
 public:
  enum EParamType { kTypeNone = 0, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

  enum EFlags {
    kFlagsNone = 0,
    kFlagCannotAutomate = 0x1,
    kFlagStepped = 0x2,
  };

  enum EParamUnit { kUnitPercentage = 0, kUnitSeconds = 1, kUnitMilliseconds = 2, kUnitDB = 7, kUnitFrequency = 13, kUnitCustom = 21 };

  static constexpr int kMaxTextLength = 32;  // every text field holds at most 31 characters

  using DisplayFunc = std::function<void(double value, std::string& display)>;

  // The mapping between a normalised position 0..1 and a value in the parameter's units.
  struct Shape {
    virtual ~Shape() = default;
    virtual Shape* Clone() const = 0;
    virtual void Init(const IParam&) {}
    virtual double NormalizedToValue(double x, const IParam& param) const = 0;
    virtual double ValueToNormalized(double v, const IParam& param) const = 0;
  };

  struct ShapeLinear : Shape {
    Shape* Clone() const override { return new ShapeLinear(*this); }
    double NormalizedToValue(double x, const IParam& param) const override;
    double ValueToNormalized(double v, const IParam& param) const override;
  };

  struct ShapePowCurve : Shape {
    explicit ShapePowCurve(double shape) : mShape(shape) {}
    Shape* Clone() const override { return new ShapePowCurve(*this); }
    double NormalizedToValue(double x, const IParam& param) const override;
    double ValueToNormalized(double v, const IParam& param) const override;
    double mShape;
  };

  IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;
  ~IParam() = default;

  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = 0, const char* group = "",
                  const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom,
                  DisplayFunc displayFunc = nullptr);
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               int flags = 0, const char* group = "");
  void SetDisplayText(double value, const char* text);

  // Values. Set and SetNormalized store the constrained value; a value that is not finite
  // is refused and the previous value kept.
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  bool Bool() const { return Value() >= 0.5; }
  int Int() const { return static_cast<int>(Value()); }
  void Set(double value);
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  void SetToDefault() { Set(mDefault); }
  double GetNormalized() const { return ToNormalized(Value()); }
  double ToNormalized(double value) const;
  double FromNormalized(double normalized) const;  // position clipped to 0..1, then the shape
  double Constrain(double value) const;

  // Display: the text for a value in the parameter's units (no label), and whether the label
  // is left out for it.
  std::string GetDisplay(double value) const;
  std::string GetDisplay() const { return GetDisplay(Value()); }
  bool LabelOmittedFor(double value) const;
  std::string GetDisplayWithLabel() const;
  const char* GetDisplayTextAtValue(double value) const;  // exact match with a non-empty text, else null
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }

  EParamType Type() const { return mType; }
  const char* GetName() const { return mName; }
  const char* GetLabel() const { return mLabel; }
  const char* GetGroup() const { return mGroup; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
  int GetDisplayPrecision() const { return mDisplayPrecision; }
  int GetFlags() const { return mFlags; }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
  EParamUnit Unit() const { return mUnit; }
  const Shape& GetShape() const { return *mShape; }

 private:
  struct DisplayText {
    double mValue;
    char mText[kMaxTextLength];
  };

  EParamType mType = kTypeNone;
  EParamUnit mUnit = kUnitCustom;
  std::atomic<double> mValue{0.0};
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mDisplayPrecision = 0;
  int mFlags = 0;
  char mName[kMaxTextLength] = {};
  char mLabel[kMaxTextLength] = {};
  char mGroup[kMaxTextLength] = {};
  std::unique_ptr<Shape> mShape;
  DisplayFunc mDisplayFunction;
  std::vector<DisplayText> mDisplayTexts;
};

}  // namespace iplug
