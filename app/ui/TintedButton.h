#pragma once
// A push button in a colour: prominent ones filled with it and lettered
// white, the others lettered in it on a light fill of it. Its accessible
// name is its label; its object name is given, for the tests.
#include <QColor>
#include <QPushButton>

namespace brelvaro::ui {

class TintedButton : public QPushButton {
public:
    enum class Weight { plain, prominent };

    TintedButton(const QString& objectName, const QString& label, const QString& symbol, const QColor& color,
                 Weight weight, QWidget* parent = nullptr);
};

} // namespace brelvaro::ui
