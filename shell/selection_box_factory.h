// The selection box as the selection list's query button opens it: an IKQAuswahlBox over CKQAuswahlBox
// whose answer is awaited in a task and handed to the list on the main thread. The main form installs
// the factory at start-up (KQAuswahlBox_InstallFactory).
#pragma once

#include "controls/selection_list.h"

#include <memory>

class CKQAuswahlBox;

// Builds the box for a selection list: title, data, value and search text of the request, no options;
// placed at request.SnapTo when set. Main thread only.
std::unique_ptr<IKQAuswahlBox> KQAuswahlBox_Create(CKQAuswahl *owner, const RKQAuswahlBoxRequest &request);

// Registers KQAuswahlBox_Create with the selection list (KQAuswahl_SetBoxFactory).
void KQAuswahlBox_InstallFactory();

// The CKQAuswahlBox behind an adapter made by KQAuswahlBox_Create (null for any other box).
CKQAuswahlBox *KQAuswahlBox_BoxOf(IKQAuswahlBox *adapter);
