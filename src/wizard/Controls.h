#pragma once

#include <QLabel>
#include <QPushButton>

// A static text: a sunken, fixed box whose caption the program sets itself. Kept apart from plain
// labels because the start's one-language pass leaves static texts alone.
class StaticText : public QLabel {
    Q_OBJECT
public:
    explicit StaticText(QWidget* parent);
};

// A picture: shows a pixmap, never a caption.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent);
};

// A picture button of the button bar: picture and caption as one group, centred, the picture first
// in the reading direction, so both margins are the same in either direction.
class PictureButton : public QPushButton {
    Q_OBJECT
public:
    PictureButton(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
