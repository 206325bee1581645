#include "VeskMac/app/NewListDialog.h"

#include "VeskMac/shell/VeskPalette.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

NewListDialog::NewListDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("newList"));
    setWindowTitle(QCoreApplication::translate("VeskMac", "New List"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    auto* message = new QLabel(QCoreApplication::translate("VeskMac", "New List"), this);
    message->setObjectName(QStringLiteral("newList.message"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("newList.name"));
    m_name->setPlaceholderText(QCoreApplication::translate("VeskMac", "Name"));
    m_name->setFixedSize(260, 24);
    layout->addWidget(m_name);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancel = new QPushButton(QCoreApplication::translate("VeskMac", "Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("newList.cancel"));
    m_create = new QPushButton(QCoreApplication::translate("VeskMac", "Create List"), this);
    m_create->setObjectName(QStringLiteral("newList.create"));
    m_create->setDefault(true);
    m_create->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    connect(m_create, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFocusProxy(m_name);
    m_name->setFocus();
}

NewListDialog* NewListDialog::open(Answer answered, QWidget* parent) {
    auto* dialog = new NewListDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)](int result) {
        answered(result == QDialog::Accepted ? std::optional<QString>(dialog->nameField()->text())
                                             : std::nullopt);
    });
    dialog->QDialog::open();
    dialog->activateWindow();
    return dialog;
}

} // namespace vesk
