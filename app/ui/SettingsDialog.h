#pragma once
// The settings: the driver NTFS volumes are mounted with and whether disk
// images are listed. Both take effect at once through the store, and
// follow it when it keeps or changes them itself.
#include <QDialog>

class QCheckBox;
class QComboBox;

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class SettingsDialog : public QDialog {
public:
    explicit SettingsDialog(model::DiskStore& store, QWidget* parent = nullptr);

private:
    void showStore();

    model::DiskStore& m_store;
    QComboBox* m_backend;
    QCheckBox* m_showImages;
};

} // namespace brelvaro::ui
