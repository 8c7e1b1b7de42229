#pragma once

class QFileDialog;

// The folders the program's file panels visit, kept for the running session only. Qt's widget
// file dialog writes its history, its last folder and its sidebar into the toolkit's settings
// file ("QtProject", shared by every Qt program of the user) when it is destroyed, where every
// later launch would find the folders the user saved in. A panel given to keepForSession()
// starts from this session's history, and once it is destroyed the toolkit's file dialog
// settings are put back as they were before it was made: a file that was not there is removed.
class VLPanelHistory final
{
public:
    VLPanelHistory() = delete;

    // Call in the constructor of each of the program's file dialogs.
    static void keepForSession(QFileDialog *panel);
};
