#pragma once

#include <QDialog>
#include <QTimer>

class IJanela;
class QLabel;
class QPushButton;
class TdmAtualizador;
class TGradeConexoes;
class TModeloConexoes;

// The list of terminals and local programs still using the system, shown
// modally while the update waits for them. It refreshes the list every five
// seconds and closes by itself, with mrOk, once nobody is left; "Fechar"
// gives up with mrCancel while someone is still listed.
class TfrmConexoesExtAtualizador : public QDialog {
    Q_OBJECT

public:
    // `janela` shows the error of a refresh that failed.
    TfrmConexoesExtAtualizador(TdmAtualizador& dmAtualizador, IJanela& janela,
                               QWidget* owner = nullptr);
    ~TfrmConexoesExtAtualizador() override;

    // Armed at creation, so the first refresh comes five seconds after it.
    QTimer tmrConexoes;

    void tmrConexoesTimer();
    void btnFecharClick();

protected:
    void showEvent(QShowEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;
    // Neither Esc nor the window manager closes it: only "Fechar" or an empty list.
    void reject() override {}

private:
    void montaLayout();
    void ajustaAltura();
    bool temLinhas() const;

    TdmAtualizador& dm_;
    IJanela& janela_;
    TModeloConexoes* modelo_ = nullptr;
    TGradeConexoes* grdConexoes_ = nullptr;
    QLabel* lblInfo2_ = nullptr;
    QPushButton* btnFechar_ = nullptr;
    bool alturaAjustada_ = false;
};
