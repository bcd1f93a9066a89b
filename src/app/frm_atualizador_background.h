#pragma once

#include <QWidget>

// Hidden window that stands in as the application's main window while the
// program ends, so that it can end from inside the main window's handlers.
class TfrmAtualizadorBackground : public QWidget {
    Q_OBJECT

public:
    explicit TfrmAtualizadorBackground(QWidget* parent = nullptr);
};
