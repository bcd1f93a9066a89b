#pragma once

#include <QDate>
#include <QString>

class QImage;
class TModulos;

// The shared utility module: message boxes, processes, program launch,
// version texts, Config.ini access and small text and number formatters.
class TdmUtils {
public:
    explicit TdmUtils(TModulos& modulos) : m_(modulos) {}

    bool gTouch = false;
    QString gPathConfig;

    // Message box; false only when the user answered No to a Yes/No question.
    bool exibeMsg(const QString& AMsgm, const QString& ATitulo, bool AMsgDlg, bool AYesFocus);

    bool IsRunningProcess(const QString& exeFileName, int ATipo);
    int killTask(const QString& ExeFileName);
    QString shellExecuta(const QString& AArquivo, const QString& AParametros, bool ARetornaCodigo,
                         int AShowWindowCommand);

    QString GetExeVersion(const QString& AExePath);
    QString getAppVersionStr();
    bool verificaVisualCInstalado();
    bool estaConectado();
    void deletarDiretorio(const QString& ACaminho);

    // Pictures. The picture at a Windows path, read by its extension (".jpg",
    // ".gif", ".png", ".bmp", letter case counting): a null image for any
    // other extension; raises EErro when the file cannot be read as a picture.
    QImage carregaImagem(const QString& ACaminho);
    // Writes the picture as a bitmap beside it, scaled to the limits; its
    // path, or empty for an extension not handled or a bitmap not written.
    // Raises EErro when the picture cannot be read.
    QString converterImagemSaida(const QString& AOriginal, int AMaxHeight, int AMaxWidth);
    static void converteProporcaoAltLarg(int AMaxProporcao, int& ABaseHeight, int& ABaseWidth);
    // Deletes a file that may still be held, then through "del" and "del /f".
    void apagaArquivoTeimoso(const QString& ACaminho);

    // Config.ini and other INI files, addressed by Windows path.
    QString getFromConfig(const QString& ASessao, const QString& AIdent,
                          const QString& AConfigPath);
    QString setToConfig(const QString& ASessao, const QString& AIdent, const QString& AInformacao,
                        const QString& AConfigPath);
    void deleteFromConfig(const QString& ASessao, const QString& AIdent,
                          const QString& AConfigPath);
    void delSectionFromConfig(const QString& ASessao, const QString& AConfigPath);

    static QString extractFileOnlyName(const QString& AFilename);
    static QString dateToString(const QDate& ADate, const QString& ASeparador,
                                const QString& AFormato);
    static int compararValores(double AValorOrigem, double AValorComparar, const QString& ACasas);
    static QString insereCaracter(const QString& ALado, const QString& ACaract,
                                  const QString& AStrOrig, int AQtdDig);
    static QString quotedStringParaSQL(const QString& ATexto);
    static QString soNumericos(const QString& ADescricao);

private:
    TModulos& m_;
};

// Show-window codes of the calls the updater makes.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
