#include "sendora/dialogs/icon_button_set.h"

#include <QWidget>

#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/sys_color_bitmap.h"

namespace sendora {

void CIconButtonSet::SetUp(QWidget* dialog, const std::vector<IconButtonEntry>& entries) {
    if (!m_pImageList) {
        m_pImageList = std::make_unique<CImageList>();
        // A missing bitmap leaves the list empty; the buttons are then drawn without pictures.
        LoadSysColorImages(m_pImageList.get(), dialog->palette());
    }
    for (const IconButtonEntry& entry : entries) {
        auto* button = qobject_cast<CIconButton*>(FindControl(dialog, entry.controlId));
        if (button == nullptr) continue;
        m_pButtons.emplace_back(button);
        button->SetImage(m_pImageList.get(), entry.image, entry.showText);
    }
}

}  // namespace sendora
