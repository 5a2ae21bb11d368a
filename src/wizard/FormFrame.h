#pragma once

#include <QList>
#include <QSize>

class QScrollArea;
class QWidget;

// Keeps `form` (a window of `full` size when the screen has room) inside the available area of its
// screen. Where that area is smaller (175 % on a 1080p screen), the window shrinks to it and only
// `pages` scrolls; the header and the button bar stay where they are. Scroll bars show only then.
void FitFormToScreen(QWidget* form, QScrollArea* pages, QSize full);

// Keeps each of `bands` (a header or a button bar, each inside a holder of the window's width)
// level sideways with the page area, so that in a window narrower than the form they scroll
// sideways with the pages, and never up or down.
void FollowPagesSideways(QScrollArea* pages, const QList<QWidget*>& bands);
