#pragma once

// The update module TdmAtualizador: its tables, the log and bars, the working folders, the
// opening; every room above works through it.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "common/conexao.h"
#include "common/script_sql.h"
#include "engine/andamento_atualizacao.h"
#include "engine/tabelas.h"
#include "platform/clock.h"
#include "transfer/cliente_http.h"

class TModulos;
struct TArquivoEsperado;

// The update engine module: the verification timer, the in-memory tables,
// the state shared by the stages, and the stages themselves (each concern in
// its own source file).
class TdmAtualizador : public QObject {
    Q_OBJECT

public:
    explicit TdmAtualizador(TModulos& modulos);

    // Images of the list imgAtuStatus.
    static constexpr int kImagemEtapaConcluida = 0;
    static constexpr int kImagemEtapaExecutando = 5;

    QTimer tmrVerificando;
    TClienteHttp IdHTTP1;
    TFDQuery qryAux;
    TFDQuery qryAux2;
    // The runner of the version scripts, on the connection of DM; each
    // statement the server refuses goes to FDScriptError.
    TFDScript FDScript{[this]() -> TFDConnection& { return conexaoDoScript(); },
                       [this](const TErroScriptSql& AErro) { FDScriptError(AErro); }};

    TTabela<TLinhaBanco> cdsBanco;
    TTabela<TLinhaVer> cdsVer;
    TTabela<TLinhaVerArquivo> cdsVerArquivos;
    TTabela<TLinhaACopiar> cdsACopiar;
    TTabela<TLinhaXmlUpd> cdsXmlUpd;
    TTabela<TLinhaConexao> cdsConexoes;

    QString gArqLog;
    QString gDetalhes;
    QString gPastaData;
    int gUltimaVersaoAntesAtualizacao = 0;
    // The display form of gUltimaVersaoAntesAtualizacao.
    QString gVersaoFormAntesAtualizacao;
    // The version the database server reported to the run; empty when unknown.
    QString gVersaoServidor;
    int gTotalArquivosDownload = 0;
    int gTotalScriptsAtualizacao = 0;
    // The vendor's packages outside the update manifest (the database server
    // package, the postal-code tables) as the verified atualizador.xml lists
    // them: "upd/NOME" or "nortdownloads/NOME" -> "TAMANHO SHA256". A download
    // of one is checked against it; with a signed atualizador.xml, a package
    // of nortdownloads it does not list is refused.
    QHash<QString, QString> gPacotesPublicados;
    bool gPacotesAssinados = false;
    QStringList fListArqBkps;
    QStringList gListaPers;
    plat::Clock::TimePoint fInicioDownload;
    qint64 fJaRecebidosDownload = 0;
    // The record of the update run: read at start when an earlier run did not
    // conclude, begun by a new run, removed when the run concludes.
    TAndamentoAtualizacao gAndamento;

    // Update log and progress on the main window.
    void logAtualizacao(const QString& AMensagem, int AAcao);
    void setLabelSituacao(const QString& ATexto);
    void setLabelStatus(const QString& ATexto);
    void configuraBarraProgresso(int AMax);
    void atualizaBarraProgresso(qint64 AProgress);
    void atualizaInformacoes(const QString& AFrase);

    // Progress events of the HTTP client.
    void IdHTTP1WorkBegin(qint64 AWorkCountMax);
    void IdHTTP1Work(qint64 AWorkCount);
    // A continued download: the bytes the file already held count for the
    // bar, not for the rate.
    void IdHTTP1WorkContinua(qint64 AJaRecebidos);
    void IdHTTP1WorkEnd();

    // Fetches one file of the vendor's download server into dwd.
    // With AEsperado, a download that does not match it is deleted and refused.
    bool baixarArquivo(const QString& AArquivo, QString& AExceptionMessage, int ADeOndeBaixar,
                       const TArquivoEsperado* AEsperado = nullptr);

    // Archives and folders (Windows paths, without a trailing backslash).
    bool compactarPasta(const QString& ADirOrigem, const QString& ADirDestino,
                        const QString& ADescAcao, QString& AExceptionMessage);
    // Only the files and folders AItens of ADirOrigem's top level, read where
    // they are, each folder with everything below it; as compactarPasta.
    bool compactarItens(const QString& ADirOrigem, const QStringList& AItens,
                        const QString& ADirDestino, const QString& ADescAcao,
                        QString& AExceptionMessage);
    bool descompactarPasta(const QString& ADirOrigem, const QString& ADirDestino,
                           const QString& ADescAcao, QString& AExceptionMessage);
    qint64 contaArquivosDiretorio(const QString& ADiretorio);
    qint64 contaArquivosZip(const QString& ADiretorioZip);
    qint64 retornaTamanhoPastaBytes(const QString& ADiretorio);
    // `AGuardaDownloadsIncompletos`: the parts of interrupted downloads stay.
    bool deletaArquivosPasta(const QString& ADiretorio, QString& AExceptionMessage,
                             bool AGuardaDownloadsIncompletos = false);
    void zipProgressEvent(const QString& AEntrada, qint64 ATamanhoEntrada, qint64 APosicao);

    QString fZipAcao;
    qint64 gZipFolderSize = 0;
    qint64 gZipFolderSizeUncompressed = 0;
    qint64 gZipFileOldPosition = 0;
    // Threads of packing and unpacking; 0 uses every core (the benchmarks restrict it).
    unsigned fTrabalhadoresZip = 0;

    // Stops (AAcao 0) or starts a service through net.exe and watches it.
    bool executaServicoShell(int AAcao, int ATempoEspera, const QString& ANomeServico,
                             QString& AExceptionMessage);

    // The one-shot verification after the main window appears.
    void tmrVerificandoTimer();

    // Reads the update manifest: versions to apply, files to download, history rows.
    bool processaXMLNortavo(bool& AAtualizacaoPendente, QString& AExceptionMessage);

    // The backup stage, and the list of the newest backup files.
    bool executarBackupNortavo(QString& AExceptionMessage);
    void buscaArquivosBackup();

    // Stages of the update run. Each says when it returns false and whether
    // an error may escape it.

    // Rebuilds cdsConexoes; true when a terminal or a local module of the
    // suite still uses the system. Errors of the server escape.
    bool carregaConexoes();
    // Fetches every file of cdsVerArquivos into dwd, unpacks the module and
    // folder archives and fills cdsACopiar; false when a file cannot be
    // fetched or unpacked, or has no known destination. Nothing escapes.
    bool baixaArquivosAtualizacaoNortavo(QString& AExceptionMessage);
    // Runs the scripts of the pending versions on every company database and
    // optimises its tables; false when a database or a script file fails.
    // Errors of the table optimisation and of the picture conversion escape.
    bool atualizaScriptsSQLNortavo(QString& AExceptionMessage);
    // Writes a refused statement of a script to the update log.
    void FDScriptError(const TErroScriptSql& AErro);
    // Stores the pictures that paths of the current company database point
    // at as bitmaps in its BLOB columns; errors of the category queries and
    // of the user-action log escape.
    void converteFotosParaBlob();
    // Installs the files of cdsACopiar; each step's outcome is only logged,
    // and nothing escapes.
    void copiaArquivosNortavo();
    // What the last deployment could not install, one line each (where it
    // belongs, why, what to do), for the end of the run.
    QStringList fNaoInstalados;
    // Installs what an earlier deployment kept in pendentes, before the
    // verification; logs and shows what it installed and what is still
    // pending. Nothing escapes.
    void instalaArquivosPendentes();
    // Deletes the "_ant" copy beside a file; true when one was deleted.
    bool excluiCopiaAnterior(const QString& ACaminho);
    // Renames an executable to its "_ant" name and keeps it in
    // backup\exeanteriores; false for another extension or a failed rename.
    bool moveExecutavelAnterior(const QString& ACaminho);
    // Records the applied versions in every company database. Raises EErro
    // when a statement fails, once the other databases have their records.
    void atualizaTabVerNortavo();
    // Records the newest version and the default settings in Config.ini and
    // leaves that version the current row of cdsVer. Raises EErro when the
    // file refuses a write.
    void setVersaoNortavoINI();
    // Removes the files and folders of retired versions and renames the old
    // libraries of the 32-bit system folder aside; every step is tried on its
    // own, nothing is reported and nothing escapes.
    void deletaArquivosDesuso();
    // Installs the vendor's 5.7 server beside the 4.1 one, carries every
    // company database over and starts the service MySQL57; false with the
    // reason at the first failed step, the old data folder left as it was.
    // Nothing escapes.
    bool instalarMySQL57(QString& AExceptionMessage);
    // Replaces the postal-code tables of every company database while the
    // server is stopped, and starts it again; false with the reason when a
    // step failed (also where a message box told it). Nothing escapes.
    bool novasTabelasCEP(QString& AExceptionMessage);
    // Every company database of cdsBanco is on the server that runs now
    // (connected anew, as the scripts will be); false with the databases
    // missing, or with the server's error when it cannot be asked. Nothing
    // escapes.
    bool confereBancosNoServidor(QString& AExceptionMessage);

    // Closes every query and table and disconnects the connections it uses.
    void fechaComponentes();

    // Reports to the vendor at the end of the run; each only logs what it
    // could not send and nothing escapes.
    // One history row per handle of cdsXmlUpd and each customer's version.
    void finalizaEstUpd();
    // The usage and lumber statistics of every company database.
    void envioEstatisticas();

private:
    // Stretches of the verification; false when it ended there.
    enum class Desfecho { Continua, Encerrada };
    Desfecho verificaRequisitos();
    Desfecho verificaVersaoAtualizador();
    Desfecho verificaBancoDeDados();
    Desfecho verificaEspacoEDecide();
    bool verificaEspacoDisco();
    void exibeFalha(const QStringList& ALinhas, bool AFechaQryAux = false);
    // An end state of the verification: the status text, the client and
    // bottom pages, an empty status page, and the busy state cleared.
    void encerraEm(const QString& AStatus, const QString& APaginaCliente,
                   const QString& APaginaRodape);
    // The common end of packing and unpacking.
    bool concluiZip(const QString& AFalha, QString& AExceptionMessage);
    void encerraVerificacao();

    TFDConnection& conexaoDoScript();

    TModulos& m_;
};
