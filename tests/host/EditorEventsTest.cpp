// The events file of `veska editor`: what each line becomes, and the errors that name their line.
#include <gtest/gtest.h>

#include <sstream>

#include "AAX.h"
#include "EditorEvents.h"

using veska::EditorEvent;
using veska::ParseEditorEvents;

namespace {

// Names the stream "ev.txt", so every error this parser throws should begin "ev.txt:N: ", the
// prefix the malformed-line test checks.
std::vector<EditorEvent> Parse(const std::string& text) {
  std::istringstream in(text);
  return ParseEditorEvents(in, "ev.txt");
}

TEST(EditorEvents, EveryVerbWithItsArguments) {
  auto ev = Parse(
      "# a comment\n"
      "\n"
      "down 10 20.5 shift\n"
      "up 10 20.5\n"
      "move -3 4\n"
      "drag 1 2 3 4\n"
      "drag 1 2 3 4 7 ctrl\n"
      "drag 1 2 3 4 shift\n"
      "wheel 5 6 -2\n"
      "wheel 5 6 1.5 ctrl\n"
      "dblclick 7 8\n"
      "tick\n"
      "tick 30\n"
      "wait 250\n"
      "  png out dir/frame 1.png  \r\n"
      "close\n"
      "open\n");
  ASSERT_EQ(ev.size(), 15u);
  EXPECT_EQ(ev[0].kind, EditorEvent::Kind::Down);
  EXPECT_EQ(ev[0].line, 3);
  EXPECT_FLOAT_EQ(ev[0].y, 20.5f);
  EXPECT_EQ(ev[0].modifiers, (uint32_t)AAX_eModifiers_Shift);
  EXPECT_EQ(ev[1].kind, EditorEvent::Kind::Up);
  EXPECT_EQ(ev[1].modifiers, 0u);
  EXPECT_FLOAT_EQ(ev[2].x, -3.f);
  // With no STEPS given, drag takes the default; ev[5] shows that a trailing modifier alone does
  // not count as STEPS.
  EXPECT_EQ(ev[3].steps, veska::kDefaultDragSteps);
  EXPECT_FLOAT_EQ(ev[3].x2, 3.f);
  EXPECT_FLOAT_EQ(ev[3].y2, 4.f);
  EXPECT_EQ(ev[4].steps, 7);
  EXPECT_EQ(ev[4].modifiers, (uint32_t)AAX_eModifiers_Control);
  EXPECT_EQ(ev[5].steps, veska::kDefaultDragSteps);
  EXPECT_EQ(ev[5].modifiers, (uint32_t)AAX_eModifiers_Shift);
  EXPECT_FLOAT_EQ(ev[6].notches, -2.f);
  EXPECT_EQ(ev[7].modifiers, (uint32_t)AAX_eModifiers_Control);
  EXPECT_EQ(ev[8].kind, EditorEvent::Kind::DoubleClick);
  // A bare `tick` counts as one tick.
  EXPECT_EQ(ev[9].count, 1);
  EXPECT_EQ(ev[10].count, 30);
  EXPECT_EQ(ev[11].milliseconds, 250);
  // Leading and trailing spaces and the CR are trimmed, while inner spaces stay, so the path is
  // the rest of the line.
  EXPECT_EQ(ev[12].path, "out dir/frame 1.png");
  EXPECT_EQ(ev[13].kind, EditorEvent::Kind::Close);
  EXPECT_EQ(ev[14].kind, EditorEvent::Kind::Open);
}

TEST(EditorEvents, MalformedLinesNameTheirLine) {
  struct Case { const char* line; const char* says; };
  const Case cases[] = {
      {"down 10", "expected down X Y"},
      {"down 10 x", "Y 'x' is not a number"},
      {"down 10 20 alt", "unexpected 'alt'"},
      {"up 1 2 shift", "expected up X Y"},
      {"move 1 nan", "is not a number"},
      {"drag 1 2 3", "expected drag X1 Y1 X2 Y2"},
      {"drag 1 2 3 4 0", "STEPS 0 is out of range"},
      {"drag 1 2 3 4 2.5", "STEPS '2.5' is not a whole number"},
      {"wheel 1 2", "expected wheel X Y NOTCHES"},
      {"wheel 1 2 1e99", "NOTCHES '1e99' is not a number"},
      {"tick 0", "N 0 is out of range"},
      {"tick 1 2", "expected tick [N]"},
      {"wait", "expected wait MS"},
      {"wait -5", "MS -5 is out of range"},
      {"png", "expected png FILE"},
      {"close now", "expected close"},
      {"click 1 2", "unknown event 'click'"},
      {"DOWN 1 2", "unknown event 'DOWN'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      Parse(std::string("tick\n# fine so far\n") + c.line + "\ntick\n");
      // Reached only when Parse returns without throwing for a malformed line.
      ADD_FAILURE() << "accepted";
    } catch (const veska::EditorEventsError& e) {
      std::string msg = e.what();
      // rfind at position 0 tests for a prefix: the message must start with the file and line.
      EXPECT_EQ(msg.rfind("ev.txt:3: ", 0), 0u) << msg;
      EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
  }
}

}  // namespace
