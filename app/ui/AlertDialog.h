#pragma once
// The "Hinweis" alert: the message of the last action with one "OK"
// button. A long check report stays readable: the message scrolls inside
// the alert instead of growing it past the screen.
#include <QDialog>

class QLabel;

namespace brelvaro::ui {

class AlertDialog : public QDialog {
public:
    explicit AlertDialog(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* m_message;
};

} // namespace brelvaro::ui
