#pragma once

// The update run: the stage list, one file per stage and the work each stage does.

#include <QString>
#include <QStringList>
#include <functional>

class TModulos;

// The stage operations the update run calls, each in its specified shape. By
// default they are the modules' own (doModulo); a test hands in its own to
// steer a stage's outcome.
struct TOperacoesAtualizacao {
    // True when a terminal or a local module of the suite still uses the system.
    std::function<bool()> carregaConexoes;
    // False with the reason when a file could not be fetched or unpacked.
    std::function<bool(QString&)> baixaArquivosAtualizacaoNortavo;
    // False with the reason when the backup archive was not made.
    std::function<bool(QString&)> executarBackupNortavo;
    // False with the reason when a company database the verification found is
    // not on the server that was just started.
    std::function<bool(QString&)> confereBancosNoServidor;
    // False with the reason when a company database or a script file failed.
    std::function<bool(QString&)> atualizaScriptsSQLNortavo;
    // No result; an error they raise ends the run on its failure display.
    std::function<void()> copiaArquivosNortavo;
    std::function<void()> atualizaTabVerNortavo;
    std::function<void()> setVersaoNortavoINI;
    // Whether "Desligar o computador ao terminar." is ticked; asked once, when
    // the run ends, so the administrator may change it while the run works.
    std::function<bool()> desligarAoTerminar;
    // Before a continued run changes anything: false with the lines of the
    // errors page when the record no longer matches the databases.
    std::function<bool(QStringList&)> confereAndamento;

    static TOperacoesAtualizacao doModulo(TModulos& m);
};

// The update run behind "Atualizar": every stage in its fixed order, on the
// user-interface thread, ending on "Atualização concluída", on the errors or
// validation page, or, when asked, with the computer's shutdown. Whatever a
// stage raises ends the run on its failure display, never with the window
// left busy. Ignored while the verification or a run is working.
void executaAtualizacao(TModulos& m, const TOperacoesAtualizacao& AOperacoes);
