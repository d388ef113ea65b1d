// The editor road: opening, laying out, closing, reopening at the remembered size and scale, the
// editor part of the state with and without an open editor, and the decoded images between openings.
#include "GraphicsFixtures.h"

namespace gfxtest {
namespace {

struct EditorState {
  int32_t w, h;
  float s;
};

iplug::IByteChunk Chunk(EditorState st) {
  iplug::IByteChunk c;
  c.Put(&st.w);
  c.Put(&st.h);
  c.Put(&st.s);
  return c;
}

EditorState Read(const iplug::IByteChunk& c) {
  EditorState st{};
  c.Get(&st.w, 0);
  c.Get(&st.h, 4);
  c.Get(&st.s, 8);
  return st;
}

TEST(EditorRoad, OpenLaysOutSendsValuesAndReopensAtTheRememberedSizeAndScale) {
  ASSERT_NE(FixtureModule(), nullptr);
  TestDelegate dlg;
  OffscreenContainer container;
  EXPECT_EQ(dlg.GetEditorDriver(), nullptr);
  dlg.GetParam(2)->Set(0.5);
  void* window = dlg.OpenWindow(&container);
  ASSERT_NE(window, nullptr);
  IGraphics* first = dlg.GetUI();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dlg.OpenWindow(&container), window);  // open already: nothing laid out twice
  EXPECT_EQ(dlg.graphicsMade, 1);
  EXPECT_EQ(dlg.layouts, 1);
  EXPECT_EQ(first->GetDrawScale(), 1.f);
  EXPECT_EQ(first->GetControl(4)->GetValue(), 0.5);  // every value reached its controls
  EXPECT_EQ(dlg.viewWidth, 796);
  EXPECT_EQ(dlg.viewHeight, 472);
  EXPECT_NE(dlg.GetEditorDriver(), nullptr);

  first->Resize(796, 472, 1.5f);
  dlg.CloseWindow();
  EXPECT_EQ(dlg.GetUI(), nullptr);
  EXPECT_EQ(dlg.GetEditorDriver(), nullptr);
  EXPECT_EQ(dlg.mRememberedWidth, 796);
  EXPECT_EQ(dlg.mRememberedScale, 1.5f);

  ASSERT_NE(dlg.OpenWindow(&container), nullptr);
  EXPECT_EQ(dlg.graphicsMade, 2);
  EXPECT_EQ(dlg.layouts, 2);
  EXPECT_EQ(dlg.GetUI()->GetDrawScale(), 1.5f);
  EXPECT_EQ(dlg.GetUI()->PixelWidth(), 1194);
  EXPECT_EQ(dlg.viewWidth, 1194);
  EXPECT_EQ(dlg.GetUI()->NControls(), 6);  // laid out anew, not on top of the old controls
  dlg.CloseWindow();
  dlg.CloseWindow();  // closing twice is harmless
}

TEST(EditorRoad, EditorStateWithTheEditorOpenAndClosed) {
  ASSERT_NE(FixtureModule(), nullptr);
  TestDelegate dlg;
  OffscreenContainer container;
  iplug::IByteChunk never;
  dlg.SerializeEditorState(never);
  EXPECT_EQ(Read(never).w, 0);
  EXPECT_EQ(Read(never).s, 0.f);

  // Restored while closed: remembered as read, applied at the opening through the bounds.
  EXPECT_EQ(dlg.UnserializeEditorState(Chunk({300, 200, 2.f}), 0), 12);
  EXPECT_EQ(dlg.mRememberedWidth, 300);
  dlg.OpenWindow(&container);
  EXPECT_EQ(dlg.GetUI()->Width(), 398);
  EXPECT_EQ(dlg.GetUI()->Height(), 236);
  EXPECT_EQ(dlg.GetUI()->GetDrawScale(), 2.f);

  // Restored while open: applied at once, within bounds; zeros leave the editor as it is.
  dlg.UnserializeEditorState(Chunk({2000, 1000, 9.f}), 0);
  EXPECT_EQ(dlg.GetUI()->Width(), 1592);
  EXPECT_EQ(dlg.GetUI()->Height(), 944);
  EXPECT_EQ(dlg.GetUI()->GetDrawScale(), 2.f);
  dlg.UnserializeEditorState(Chunk({796, 472, 0.f}), 0);
  EXPECT_EQ(dlg.GetUI()->Width(), 1592);
  dlg.UnserializeEditorState(Chunk({796, 472, 0.75f}), 0);
  EXPECT_EQ(dlg.GetUI()->Width(), 796);
  EXPECT_EQ(dlg.GetUI()->GetDrawScale(), 0.75f);
  EXPECT_EQ(dlg.GetUI()->GetCornerResizer()->GetRECT(), IRECT(777, 453, 795, 471));

  // Saved while open: the open editor's own values.
  iplug::IByteChunk open;
  dlg.SerializeEditorState(open);
  EXPECT_EQ(Read(open).w, 796);
  EXPECT_EQ(Read(open).h, 472);
  EXPECT_EQ(Read(open).s, 0.75f);

  // A short chunk while open: nothing applied, the position says so.
  iplug::IByteChunk shortChunk;
  int32_t w = 500;
  shortChunk.Put(&w);
  EXPECT_EQ(dlg.UnserializeEditorState(shortChunk, 0), -1);
  EXPECT_EQ(dlg.GetUI()->Width(), 796);
  dlg.CloseWindow();
}

TEST(EditorRoad, NoMakeGraphicsOrAFailedWindowLeavesNoEditor) {
  TestDelegate dlg;
  dlg.mMakeGraphicsFunc = nullptr;
  OffscreenContainer container;
  EXPECT_EQ(dlg.OpenWindow(&container), nullptr);
  EXPECT_EQ(dlg.GetUI(), nullptr);

  // A container of a kind this layer has no face for.
  struct Unknown : OffscreenContainer {
    int32_t GetType() const override { return 77; }
  } unknown;
  TestDelegate dlg2;
  EXPECT_EQ(dlg2.OpenWindow(&unknown), nullptr);
  EXPECT_EQ(dlg2.GetUI(), nullptr);
  EXPECT_EQ(dlg2.layouts, 0);
}

// The background's pixels, as the open editor shows them.
std::weak_ptr<APIBitmap> BackgroundPixels(TestDelegate& dlg) {
  auto* bg = dynamic_cast<IBitmapControl*>(dlg.GetUI()->GetBackgroundControl());
  return bg ? bg->GetBitmap().GetWeakAPIBitmap() : std::weak_ptr<APIBitmap>();
}

TEST(EditorRoad, ImagesStayDecodedAcrossOpeningsUntilTheLastDelegateGoes) {
  ASSERT_NE(FixtureModule(), nullptr);
  OffscreenContainer container;
  auto first = std::make_unique<TestDelegate>();
  auto second = std::make_unique<TestDelegate>();

  ASSERT_NE(first->OpenWindow(&container), nullptr);
  std::weak_ptr<APIBitmap> pixels = BackgroundPixels(*first);
  ASSERT_FALSE(pixels.expired());
  first->CloseWindow();
  EXPECT_FALSE(pixels.expired()) << "closing the editor let the decoded image go";

  // Reopened, and opened by another instance: the same pixels, not decoded again.
  ASSERT_NE(first->OpenWindow(&container), nullptr);
  EXPECT_EQ(BackgroundPixels(*first).lock(), pixels.lock());
  ASSERT_NE(second->OpenWindow(&container), nullptr);
  EXPECT_EQ(BackgroundPixels(*second).lock(), pixels.lock());

  // One instance goes with its editor open, the other after closing its own: only then do the
  // pixels go, and a new delegate decodes them afresh.
  first.reset();
  EXPECT_FALSE(pixels.expired());
  second->CloseWindow();
  second.reset();
  EXPECT_TRUE(pixels.expired()) << "the last delegate left its images decoded";

  TestDelegate again;
  ASSERT_NE(again.OpenWindow(&container), nullptr);
  std::weak_ptr<APIBitmap> fresh = BackgroundPixels(again);
  EXPECT_FALSE(fresh.expired());
  again.CloseWindow();
  EXPECT_FALSE(fresh.expired());
}

}  // namespace
}  // namespace gfxtest
