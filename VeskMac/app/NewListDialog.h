#pragma once
// The window-modal "New List" alert: a message, a 260 x 24 name field (focused) with the placeholder
// "Name", and the buttons "Create List" (the default) and "Cancel". Object names:
// "newList", "newList.message", "newList.name", "newList.create", "newList.cancel".

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace vesk {

class NewListDialog final : public QDialog {
    Q_OBJECT
public:
    explicit NewListDialog(QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }

    using Answer = std::function<void(const std::optional<QString>&)>;
    // Shows one and returns at once; answered gets the field's text when "Create List" ends
    // it, otherwise none, exactly once. The dialog deletes itself when it ends.
    static NewListDialog* open(Answer answered, QWidget* parent = nullptr);

private:
    QLineEdit* m_name = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace vesk
