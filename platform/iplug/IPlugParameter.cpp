/*
 * Implements parameter setup, value storage and display text. Init fills the range, flags and
 * fixed-size texts, stores the default through Set, and then clones the given shape. Values pass
 * through Constrain, which rounds stepped values and clamps them, before the atomic store.
 * Normalised positions reach values through the shape. Display text comes from an exact
 * display-text entry, then a display function, then formatting at a precision derived from the
 * step.
 */
#include "IPlugParameter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace iplug {

namespace {

// Fixed text fields: copy what fits and always terminate.
void CopyField(char (&dst)[IParam::kMaxTextLength], const char* src) {
  if (!src) src = "";
  // strnlen stops at 31 characters, so longer text is cut to 31 characters plus the terminator. A
  // null source becomes empty.
  size_t n = strnlen(src, IParam::kMaxTextLength - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

const char* ParamSourceStr(EParamSource source) {
  static const char* const kTexts[kNumParamSources] = {"Reset", "Host", "Preset", "UI",
                                                       "Editor Delegate", "Recompile", "Unknown"};
  // A source outside the enum falls back to "Unknown".
  if (source < 0 || source >= kNumParamSources) return kTexts[kUnknown];
  return kTexts[source];
}

double IParam::ShapeLinear::NormalizedToValue(double x, const IParam& param) const {
  // Example: with min -60 and max 0, x 0.5 gives -30.
  return param.GetMin() + x * param.GetRange();
}

double IParam::ShapeLinear::ValueToNormalized(double v, const IParam& param) const {
  return (v - param.GetMin()) / param.GetRange();
}

double IParam::ShapePowCurve::NormalizedToValue(double x, const IParam& param) const {
  // Example: with min 0, max 100 and shape 2, x 0.5 gives 25. The inverse takes 25 back through
  // the square root of 0.25 to 0.5.
  return param.GetMin() + std::pow(x, mShape) * param.GetRange();
}

double IParam::ShapePowCurve::ValueToNormalized(double v, const IParam& param) const {
  return std::pow((v - param.GetMin()) / param.GetRange(), 1.0 / mShape);
}

IParam::IParam() : mShape(new ShapeLinear) {}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     int flags, const char* group) {
  // A type set before this call is kept; only an unset type becomes integer.
  if (mType == kTypeNone) mType = kTypeInt;
  // An integer is a stepped double with step 1 and a linear shape.
  InitDouble(name, static_cast<double>(defaultVal), static_cast<double>(minVal),
             static_cast<double>(maxVal), 1.0, label, flags | kFlagStepped, group, ShapeLinear(),
             kUnitCustom);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label, int flags, const char* group,
                        const Shape& shape, EParamUnit unit, DisplayFunc displayFunc) {
  if (mType == kTypeNone) mType = kTypeDouble;

  CopyField(mName, name);
  CopyField(mLabel, label);
  CopyField(mGroup, group);

  mMin = minVal;
  // The maximum is raised to at least min + step, so the range is never zero. For example, min 0,
  // max 0 and step 1 give max 1.
  mMax = std::max(maxVal, minVal + step);
  mStep = step;
  mDefault = defaultVal;
  mUnit = unit;
  mFlags = flags;
  mDisplayFunction = std::move(displayFunc);

  // The shape is only needed by Constrain for stepped values, so the order below is safe.
  Set(defaultVal);

  mDisplayPrecision = 0;
  // Counts decimal places by scaling the step by ten until it is whole, up to 6. For example, step
  // 0.5 gives 1 and step 1 gives 0.
  for (double s = step; s != std::floor(s) && mDisplayPrecision < 6; s *= 10.0) ++mDisplayPrecision;

  // The shape is cloned, so the caller's object, often a temporary default, may go. Init runs
  // after the range is set.
  mShape.reset(shape.Clone());
  mShape->Init(*this);
}

void IParam::SetDisplayText(double value, const char* text) {
  DisplayText entry{value, {}};
  CopyField(entry.mText, text);
  mDisplayTexts.push_back(entry);
}

double IParam::Constrain(double value) const {
  double v = value;
  // Steps are counted from zero, not from the minimum. For example, step 0.3 turns 1.0 into 0.9
  // before the clamp.
  if (mFlags & kFlagStepped) v = std::round(v / mStep) * mStep;
  return std::clamp(v, mMin, mMax);
}

void IParam::Set(double value) {
  if (!std::isfinite(value)) return;
  // The relaxed order makes only the value itself atomic; it orders nothing around it.
  mValue.store(Constrain(value), std::memory_order_relaxed);
}

double IParam::ToNormalized(double value) const {
  // The shape's result is clamped, so a value outside the range maps to 0 or 1.
  return std::clamp(mShape->ValueToNormalized(value, *this), 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
  // NaN is passed on unchanged; Set then refuses it, so SetNormalized(NaN) keeps the old value.
  if (std::isnan(normalized)) return normalized;
  return mShape->NormalizedToValue(std::clamp(normalized, 0.0, 1.0), *this);
}

const char* IParam::GetDisplayTextAtValue(double value) const {
  // Matching is exact equality. The first matching entry wins, so a later duplicate for the same
  // value is never shown.
  for (const DisplayText& d : mDisplayTexts)
    if (d.mValue == value && d.mText[0] != 0) return d.mText;
  return nullptr;
}

bool IParam::LabelOmittedFor(double value) const {
  // The label is checked against the truncated value. For example, 2.7 looks up the entry for 2.
  double whole = std::trunc(value);
  return GetDisplayTextAtValue(whole) != nullptr;
}

std::string IParam::GetDisplay(double value) const {
  if (const char* text = GetDisplayTextAtValue(value)) return text;

  if (mDisplayFunction) {
    std::string out;
    mDisplayFunction(value, out);
    return out;
  }

  if (value == 0.0) value = 0.0;  // no minus sign on a negative zero

  char buf[64];
  if (mDisplayPrecision == 0) {
    double r = std::round(value);
    // Rounding can yield negative zero, for example from -0.3; it is reset so the text is "0" and
    // not "-0".
    if (r == 0.0) r = 0.0;
    snprintf(buf, sizeof buf, "%.0f", r);
  } else {
    snprintf(buf, sizeof buf, "%.*f", mDisplayPrecision, value);
  }
  return buf;
}

std::string IParam::GetDisplayWithLabel() const {
  double v = Value();
  std::string out = GetDisplay(v);
  // The label follows after one space, unless it is empty or omitted for this value.
  if (mLabel[0] != 0 && !LabelOmittedFor(v)) {
    out += ' ';
    out += mLabel;
  }
  return out;
}

}  // namespace iplug
