#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Up/down arrows that step the whole number shown in an edit box between a minimum and a maximum,
// written without thousands separators. Attached to the left side of the edit box they take its
// first pixels, as the system's up-down control does. A click first takes over the number in the
// edit box when it is a whole number within the range.
class TUpDown : public QWidget {
public:
    static constexpr int ArrowWidth = 16;

    explicit TUpDown(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    void SetPosition(int position);
    int Minimum() const { return minimum; }
    int Maximum() const { return maximum; }
    int Position() const { return position; }

    // Places the arrows over the left edge of `edit` and narrows the edit box by their width.
    void Attach(QLineEdit* edit);
    // What a screen reader says for the two arrows.
    void SetArrowNames(const QString& upName, const QString& downName);
    void Step(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* up;
    QToolButton* down;
    QLineEdit* buddy = nullptr;
    int minimum = 0;
    int maximum = 100;
    int position = 0;
};
