#pragma once

#include <QIcon>
#include <QImage>

// The application's icon: a blue panel with a white cross, drawn for any size so that the
// window and the desktop's icon theme show the same picture.
QImage AppIconImage(int size);

// The icon in the sizes a window manager asks for.
QIcon MakeAppIcon();

// The sizes exported into the desktop's icon theme.
constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
