#pragma once

#include <QString>

class QFont;
class QLabel;
class QLineEdit;
class QWidget;
class StaticText;

// Small builders for the wizard's absolutely placed controls. Each sets the object name.

// A label sized to its text (it keeps that size whenever its caption changes, see SetCaption).
QLabel* MakeAutoLabel(QWidget* parent, const char* name, const QString& caption, int x, int y);
// A label with a fixed box.
QLabel* MakeBoxLabel(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h);
QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int w, int h, int maxLength = 0);
// Names `control` for screen readers after the label before it (a bilingual caption, reduced with the
// other texts when the language is chosen) and makes the label its buddy.
void NameAfter(QWidget* control, QLabel* label);
StaticText* MakeStaticText(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                           int h);
// The wizard's font: ProgramFont, narrowed where Segoe UI Light is not installed.
QFont WizardFont(int pixelSize = 16);
QFont BoldFont(int pixelSize = 16);
QFont TitleFont(int pixelSize);

// Gives a header label `font`, narrowed (then made smaller) until its caption fits in maxWidth (the
// header's title font is a narrow one; its stand-ins are not).
void FitLabelWidth(QLabel* label, QFont font, int maxWidth);

// Sets a caption; a label sized to its text is resized and keeps its leading edge (the left edge
// left to right, the right edge right to left).
void SetCaption(QLabel* label, const QString& caption);
