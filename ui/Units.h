#pragma once

// The window units both programs are built from.  Each unit carries its
// layout name as its object name and takes its geometry, caption, font and
// colours from the window's layout table.
#include "Button.h"
#include "ColorRef.h"
#include "DropTarget.h"
#include "EditBox.h"
#include "GroupBox.h"
#include "ListBox.h"
#include "PictureBox.h"
#include "ProgressBar.h"
#include "TransparentLabel.h"
#include "UnitFont.h"
#include "Window.h"
