// Every control of the graphics layer.
#pragma once

#include "IBubbleControl.h"
#include "IControl.h"
#include "ICornerResizerControl.h"
#include "IGraphics.h"
