#include "IGraphicsEditorDelegate.h"

#include "IControl.h"
#include "IGraphics.h"

namespace iplug {
namespace igraphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : IEditorDelegate(nParams) {}

IGEditorDelegate::~IGEditorDelegate() {
  if (mGraphics) {
    mGraphics->CloseWindow();
    delete mGraphics;
    mGraphics = nullptr;
    mWindow = nullptr;
  }
}

IGraphics* IGEditorDelegate::CreateGraphics() { return mMakeGraphicsFunc ? mMakeGraphicsFunc() : nullptr; }

void IGEditorDelegate::LayoutUI(IGraphics* pGraphics) {
  if (mLayoutFunc && pGraphics) mLayoutFunc(pGraphics);
}

void* IGEditorDelegate::OpenWindow(void* pParent) {
  // Already open: laying out again would put a second set of controls on the first.
  if (mGraphics && mWindow) return mWindow;
  if (!mGraphics) {
    mGraphics = CreateGraphics();
    if (!mGraphics) return nullptr;
    if (mRememberedWidth != 0 && mRememberedHeight != 0 && mRememberedScale != 0.f)
      mGraphics->Resize(mRememberedWidth, mRememberedHeight, mRememberedScale);
  }
  void* window = mGraphics->OpenWindow(pParent);
  if (!window) {
    // Nothing half-open stays behind: the next opening starts again from the make-graphics function.
    delete mGraphics;
    mGraphics = nullptr;
    return nullptr;
  }
  EditorResizeFromUI(mGraphics->PixelWidth(), mGraphics->PixelHeight());
  mWindow = window;
  LayoutUI(mGraphics);
  OnUIOpen();
  // The surface holds a whole picture from the start: a frame taken before the first display
  // tick must not come out blank.
  mGraphics->DrawAll();
  return window;
}

void IGEditorDelegate::CloseWindow() {
  if (!mGraphics) return;
  mRememberedWidth = mGraphics->Width();
  mRememberedHeight = mGraphics->Height();
  mRememberedScale = mGraphics->GetDrawScale();
  mGraphics->CloseWindow();
  OnUIClose();
  IGraphics* g = mGraphics;
  mGraphics = nullptr;
  mWindow = nullptr;
  delete g;
}

void* IGEditorDelegate::GetEditorDriver() { return mGraphics ? mGraphics->GetEditorDriver() : nullptr; }

void IGEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
  if (!mGraphics) return;
  if (!normalized) {
    const IParam* p = GetParam(paramIdx);
    if (!p) return;
    value = p->ToNormalized(value);
  }
  mGraphics->ForControlWithParam(paramIdx, [value](IControl& c, int valIdx) { c.SetValueFromDelegate(value, valIdx); });
}

bool IGEditorDelegate::SerializeEditorState(IByteChunk& chunk) const {
  if (!mGraphics) return IEditorDelegate::SerializeEditorState(chunk);
  int32_t w = mGraphics->Width(), h = mGraphics->Height();
  float s = mGraphics->GetDrawScale();
  chunk.Put(&w);
  chunk.Put(&h);
  chunk.Put(&s);
  return true;
}

int IGEditorDelegate::UnserializeEditorState(const IByteChunk& chunk, int startPos) {
  const int pos = IEditorDelegate::UnserializeEditorState(chunk, startPos);
  if (mGraphics && mRememberedWidth != 0 && mRememberedHeight != 0 && mRememberedScale != 0.f)
    mGraphics->Resize(mRememberedWidth, mRememberedHeight, mRememberedScale);
  return pos;
}

}  // namespace igraphics
}  // namespace iplug
