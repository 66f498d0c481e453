// What a dialog keeps for its icon buttons: the image list built from bitmap 200 for the
// palette of the moment, and the buttons set up with it. The buttons are the dialog's
// widgets; the set only remembers them.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "sendora/dialogs/icon_button.h"
#include "sendora/dialogs/image_list.h"

class QWidget;

namespace sendora {

struct IconButtonEntry {
    int controlId;
    int image;
    bool showText;
};

class CIconButtonSet {
  public:
    virtual ~CIconButtonSet() = default;

    // Builds the image list (once) from bitmap 200 with `dialog`'s palette, then gives every
    // listed control that is a CIconButton its image. Controls that are missing or of
    // another kind are left as they are.
    void SetUp(QWidget* dialog, const std::vector<IconButtonEntry>& entries);

    CImageList* ImageList() const { return m_pImageList.get(); }
    const std::vector<QPointer<CIconButton>>& Buttons() const { return m_pButtons; }

  private:
    std::unique_ptr<CImageList> m_pImageList;
    std::vector<QPointer<CIconButton>> m_pButtons;
};

}  // namespace sendora
