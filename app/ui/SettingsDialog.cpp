/*
 * Builds the settings dialog and ties its two controls to the store. A choice by the user is
 * written to the store at once, and showStore then fills the controls from what the store really
 * holds. The same method answers the store's change signals, so the widgets mirror the store and
 * keep no setting of their own. The store is held by reference and must outlive the dialog.
 */
#include "app/ui/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

SettingsDialog::SettingsDialog(model::DiskStore& store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_backend(new QComboBox(this))
    , m_showImages(new QCheckBox(QStringLiteral("Disk-Images anzeigen"), this))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_backend->setObjectName(QStringLiteral("backendPicker"));
    m_backend->setAccessibleName(QStringLiteral("NTFS-Laufwerke einbinden mit"));
    // Each entry carries its enum value as an int. showStore finds the entry by that number and
    // the handler below reads it back, so the order of the entries can change freely.
    for (model::DriverBackend backend : {model::DriverBackend::own, model::DriverBackend::system})
        m_backend->addItem(model::label(backend), int(backend));
    form->addRow(QStringLiteral("NTFS-Laufwerke einbinden mit"), m_backend);
    column->addLayout(form);

    auto* note = new QLabel(QStringLiteral("Mit dem Brelvaro-Treiber bindet Brelvaro NTFS-Laufwerke schreibbar ein. "
                                           "Der Treiber ist neu: Für Laufwerke mit unersetzlichen Daten kannst du "
                                           "„System-Treiber (nur Lesen)“ wählen."),
                            this);
    note->setObjectName(QStringLiteral("backendNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    column->addWidget(note);

    m_showImages->setObjectName(QStringLiteral("showImagesToggle"));
    m_showImages->setAccessibleName(m_showImages->text());
    column->addWidget(m_showImages);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("settingsCloseButton"));
    // The standard Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // 460 wide; the wrapped note decides the height.
    const int height = column->heightForWidth(460);
    // The larger value wins, so neither the wrapped text nor the other rows are cut off: with 300
    // for the width of 460 and a minimum of 260, the dialog cannot get lower than 300.
    setMinimumSize(460, std::max(height, column->minimumSize().height()));
    resize(460, std::max(height, column->sizeHint().height()));

    showStore();
    // activated fires when the user picks an entry, not when setCurrentIndex is called from code.
    connect(m_backend, &QComboBox::activated, this, [this] {
        m_store.setBackend(model::DriverBackend(m_backend->currentData().toInt()));
        showStore(); // a change that needs rights shows the old choice until it is made
    });
    connect(m_showImages, &QCheckBox::toggled, this, [this](bool on) { m_store.setShowImages(on); });
    connect(&store, &model::DiskStore::backendChanged, this, &SettingsDialog::showStore);
    connect(&store, &model::DiskStore::showImagesChanged, this, &SettingsDialog::showStore);
}

void SettingsDialog::showStore()
{
    // Without the blockers, setChecked would fire toggled and write the value straight back into
    // the store. They lift the block when the method returns.
    const QSignalBlocker quietBackend(m_backend);
    const QSignalBlocker quietImages(m_showImages);
    // findData gives -1 for a value without an entry, which leaves the picker with nothing chosen.
    m_backend->setCurrentIndex(m_backend->findData(int(m_store.backend())));
    m_showImages->setChecked(m_store.showImages());
}

} // namespace brelvaro::ui
