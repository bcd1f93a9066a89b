#pragma once

// The update run's stages and the values they share; private to the run's
// files (atualizacao*.cpp).

#include <QString>
#include <QStringList>
#include <chrono>

#include "run/atualizacao.h"

class IJanela;
class TdmAtualizador;

enum class DesfechoEtapa { Continua, Encerrada };

// What one run decides and counts; created for the run and handed to each stage.
struct TAtualizacao {
    TAtualizacao(TModulos& modulos, TdmAtualizador& dmAtualizador, IJanela& janelaPrincipal,
                 const TOperacoesAtualizacao& operacoes)
        : m(modulos), atu(dmAtualizador), janela(janelaPrincipal), op(operacoes) {}

    TModulos& m;
    TdmAtualizador& atu;
    IJanela& janela;
    const TOperacoesAtualizacao& op;

    bool pararMonitor = false;   // MonNortavoSVC exists and runs
    bool backupRodando = false;  // NortavoBackup.exe runs
    bool pararIFood = false;     // NortavoIFood exists and runs
    bool pararWiFire = false;    // NortavoWiFire exists and runs
    QString servicoBanco;        // "MySQL", "MySQL57" or empty: the server to stop
    int totalParadas = 0;
    int paradasFeitas = 0;
    bool atualizarMySQL57 = false;  // the server is upgraded instead of restarted
    QString resumoModulos;          // modules whose version does not match
    bool encerrada = false;         // the run already shows its end
};

// The rows of the stage page, each with its panel, picture and counter.
enum class LinhaEtapa { Download, Servicos, Backup, MySQL57, Script };

void mostraLinhaExecutando(TAtualizacao& a, LinhaEtapa linha);
void mostraLinhaConcluida(TAtualizacao& a, LinhaEtapa linha);
void mostraPainelLinha(TAtualizacao& a, LinhaEtapa linha, bool visivel);
void contaLinha(TAtualizacao& a, LinhaEtapa linha, int feito, int total);

// A wait through the one clock, in short slices with the window's pending
// messages processed between them, so the window repaints and answers.
void aguarda(TAtualizacao& a, std::chrono::milliseconds duracao);

// The run's failure display: the text logged and alone on the errors page,
// the close button, the busy state cleared. The first failure wins.
DesfechoEtapa falhaAtualizacao(TAtualizacao& a, const QString& texto);
// The same end with several lines, logged when `registra` is set.
DesfechoEtapa exibeErrosAtualizacao(TAtualizacao& a, const QStringList& linhas, bool registra);
// Clears the busy state and restores the default cursor.
void liberaJanela(TAtualizacao& a);
// The run's record removed once its work is done (a failed removal is logged).
void concluiAndamento(TAtualizacao& a);
// A run that ends before it changed anything leaves the installation as it
// found it: what it stopped runs again, and there is nothing to continue.
void desfazParadasSemAlteracao(TAtualizacao& a);

// Stages, in the run's order (atualizacao.cpp holds the list).
DesfechoEtapa iniciaAtualizacao(TAtualizacao& a);
DesfechoEtapa decideAtualizacaoMySQL57(TAtualizacao& a);  // insertion point A
DesfechoEtapa aguardaTerminais(TAtualizacao& a);
DesfechoEtapa baixaArquivos(TAtualizacao& a);
DesfechoEtapa paraServicos(TAtualizacao& a);
DesfechoEtapa realizaBackup(TAtualizacao& a);
DesfechoEtapa iniciaServidorBanco(TAtualizacao& a);
DesfechoEtapa atualizaMySQL57(TAtualizacao& a);      // insertion point B
DesfechoEtapa substituiTabelasCEP(TAtualizacao& a);  // insertion point C
DesfechoEtapa executaScripts(TAtualizacao& a);
DesfechoEtapa enviaRelatoriosFornecedor(TAtualizacao& a);  // insertion point D
DesfechoEtapa esvaziaPastasTrabalho(TAtualizacao& a);
DesfechoEtapa excluiArquivosDesuso(TAtualizacao& a);  // insertion point E
DesfechoEtapa excluiCopiasAnteriores(TAtualizacao& a);
void encerraAtualizacao(TAtualizacao& a);
