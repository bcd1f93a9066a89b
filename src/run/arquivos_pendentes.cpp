#include "run/arquivos_pendentes.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "platform/durable.h"
#include "run/copia_arquivos.h"

namespace {

QString caminhoRegistro() {
    return pastaPendentes() + u"\\pendentes.txt"_s;
}

bool mesmoCaminho(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString listaDeLinhas(const QStringList& linhas) {
    return linhas.join(u"\r\n"_s);
}

// A component of a path that Windows takes as written: not empty, no
// separator, drive, wildcard, "." or "..", and no point or blank at its end,
// which Windows would drop.
bool componenteSimples(const QString& nome) {
    static const QRegularExpression kProibidos(u"[*?\"<>|\\x00-\\x1f]"_s);
    return nomeDeArquivoSimples(nome) && !kProibidos.match(nome).hasMatch() &&
           !nome.endsWith(u'.') && !nome.endsWith(u' ');
}

// Why the deployment could not have kept ADestino for this line; empty when
// the target is one of those it gives the line's file: the base folder (a
// module archive gives its program there), the sounds folder, C:\Windows and
// C:\Windows\System32 by the download list's codes, C:\Windows\System for
// the libraries that also go there, and the three folders of the folder
// archives. The file's name stays its own. Anything else (another drive, a
// database's data folder, a system file of another name, "..") is a record
// the run did not write.
QString recusaDoDestino(const TPendencia& p) {
    const QString& destino = p.destino;
    if (!destino.startsWith(u"C:\\"_s, Qt::CaseInsensitive)) {
        return u"o destino não é um caminho do disco C:"_s;
    }
    const QStringList partes = destino.mid(3).split(u'\\');
    if (!std::all_of(partes.begin(), partes.end(), componenteSimples)) {
        return u"o destino não é um caminho simples"_s;
    }
    const QString pasta = destino.left(destino.lastIndexOf(u'\\'));
    const QString nome = partes.last();
    const QString base = pastaBase();
    const auto em = [&](const QString& caminho) { return mesmoCaminho(pasta, caminho); };
    const bool pastaDeArquivos = em(base) || em(base + u"\\beep\\beeps"_s) ||
                                 em(u"C:\\Windows"_s) || em(u"C:\\Windows\\System32"_s);
    const bool system = em(u"C:\\Windows\\System"_s);
    bool aceito = false;
    if (p.arquivo == kArquivoAnterior) {
        aceito = pastaDeArquivos || system;
    } else if (p.arquivo == u"reports.zip"_s || p.arquivo == u"beep.zip"_s ||
               p.arquivo == u"boletobancario.zip"_s) {
        aceito = mesmoCaminho(destino, base + u'\\' + nomeSemExtensao(p.arquivo));
    } else if (componenteSimples(p.arquivo)) {
        const bool programa = p.arquivo.endsWith(u".zip"_s, Qt::CaseInsensitive) && em(base) &&
                              mesmoCaminho(nome, nomeSemExtensao(p.arquivo) + u".exe"_s);
        aceito =
            programa || (mesmoCaminho(nome, p.arquivo) &&
                         (pastaDeArquivos || (system && bibliotecaSistema(p.arquivo) != nullptr)));
    }
    if (aceito) return {};
    return u"a atualização não instala \"%1\" nesse lugar"_s.arg(p.arquivo);
}

}  // namespace

QString pastaPendentes() {
    return pastaBase() + u"\\pendentes"_s;
}

TArquivosPendentes::TArquivosPendentes(TdmAtualizador& atu, TModulos& m) : atu_(atu), m_(m) {}

// One line per kept copy: ARQUIVO, kept name, destination and reason, with
// tabs between them, in UTF-8.
std::vector<TPendencia> TArquivosPendentes::lista() const {
    std::vector<TPendencia> pendencias;
    QFile arquivo(caminhoHost(m_.plataforma.machine, caminhoRegistro()));
    if (!arquivo.open(QIODevice::ReadOnly)) return pendencias;
    for (const QString& linha :
         QString::fromUtf8(arquivo.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        const QStringList campos = linha.split(u'\t');
        if (campos.size() != 4 || !nomeDeArquivoSimples(campos[1])) continue;
        pendencias.push_back({campos[0], campos[1], campos[2], campos[3]});
    }
    return pendencias;
}

bool TArquivosPendentes::grava(const std::vector<TPendencia>& pendencias) {
    auto& arquivos = m_.plataforma.files;
    if (pendencias.empty()) {
        return !arquivos.fileExists(paraStd(caminhoRegistro())) ||
               arquivos.deleteFile(paraStd(caminhoRegistro()));
    }
    arquivos.createDirectories(paraStd(pastaPendentes()));
    QStringList linhas;
    for (const TPendencia& p : pendencias) {
        QString motivo = p.motivo;
        motivo.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
        linhas << QStringList{p.arquivo, p.guardado, p.destino, motivo}.join(u'\t');
    }
    // On the disk with the kept copies' names before the run goes on: a
    // power cut never leaves a record that names copies moved elsewhere.
    const auto registro = m_.plataforma.machine.hostPath(paraStd(caminhoRegistro()));
    const QByteArray dados = (linhas.join(u"\r\n"_s) + u"\r\n"_s).toUtf8();
    const bool gravado =
        registro && plat::writeFileDurably(*registro, dados.constData(),
                                           static_cast<std::size_t>(dados.size())) == 0;
    if (!gravado) {
        atu_.logAtualizacao(u"Não foi possível gravar a lista de arquivos pendentes \"%1\"."_s.arg(
                                caminhoRegistro()),
                            1);
    }
    return gravado;
}

QString TArquivosPendentes::nomeLivre(const QString& nome,
                                      const std::vector<TPendencia>& pendencias) const {
    auto& arquivos = m_.plataforma.files;
    for (int n = 1;; ++n) {
        const QString candidato = n == 1 ? nome : u"%1.%2"_s.arg(nome).arg(n);
        const QString caminho = pastaPendentes() + u'\\' + candidato;
        const bool ocupado =
            arquivos.fileExists(paraStd(caminho)) || arquivos.directoryExists(paraStd(caminho)) ||
            mesmoCaminho(candidato, u"pendentes.txt"_s) ||
            std::any_of(pendencias.begin(), pendencias.end(),
                        [&](const TPendencia& p) { return mesmoCaminho(p.guardado, candidato); });
        if (!ocupado) return candidato;
    }
}

void TArquivosPendentes::apaga(const QString& caminho) {
    auto& arquivos = m_.plataforma.files;
    if (arquivos.directoryExists(paraStd(caminho))) {
        arquivos.deleteTree(paraStd(caminho));
    } else if (arquivos.fileExists(paraStd(caminho))) {
        arquivos.deleteFile(paraStd(caminho));
    }
}

QString TArquivosPendentes::guarda(const QString& AArquivo, const QString& AOrigem,
                                   const QString& ADestino, const QString& AMotivo) {
    std::vector<TPendencia> pendencias = lista();
    // A newer file for the same place replaces the one kept before.
    std::erase_if(pendencias, [&](const TPendencia& p) {
        return p.arquivo != kArquivoAnterior && mesmoCaminho(p.destino, ADestino);
    });
    QString nome = guardadosAgora_.value(AOrigem.toLower());
    if (nome.isEmpty()) {
        auto& arquivos = m_.plataforma.files;
        arquivos.createDirectories(paraStd(pastaPendentes()));
        // Copies of earlier runs that no record names any more make room.
        grava(pendencias);
        limpa();
        nome = nomeLivre(nomeDoArquivo(AOrigem), pendencias);
        arquivos.createDirectories(paraStd(pastaPendentes()));
        if (!arquivos.moveFile(paraStd(AOrigem), paraStd(pastaPendentes() + u'\\' + nome))) {
            return {};
        }
        guardadosAgora_.insert(AOrigem.toLower(), nome);
        nomesAgora_.insert(nome.toLower());
    }
    pendencias.push_back({AArquivo, nome, ADestino, AMotivo});
    grava(pendencias);
    return pastaPendentes() + u'\\' + nome;
}

QString TArquivosPendentes::guardaAnterior(const QString& ACaminho, const QString& ADestino) {
    auto& arquivos = m_.plataforma.files;
    arquivos.createDirectories(paraStd(pastaPendentes()));
    std::vector<TPendencia> pendencias = lista();
    const QString nome = nomeLivre(nomeDoArquivo(ACaminho), pendencias);
    const QString alvo = pastaPendentes() + u'\\' + nome;
    if (!arquivos.moveFile(paraStd(ACaminho), paraStd(alvo))) return ACaminho;
    nomesAgora_.insert(nome.toLower());
    pendencias.push_back(
        {kArquivoAnterior, nome, ADestino,
         u"é o arquivo anterior, que volta para o lugar se o novo não puder ser instalado"_s});
    grava(pendencias);
    return alvo;
}

void TArquivosPendentes::descarta(const QString& ADestino) {
    std::vector<TPendencia> pendencias = lista();
    const auto antes = pendencias.size();
    std::erase_if(pendencias,
                  [&](const TPendencia& p) { return mesmoCaminho(p.destino, ADestino); });
    if (pendencias.size() == antes) return;
    grava(pendencias);
    limpa();
}

void TArquivosPendentes::limpa() {
    auto& arquivos = m_.plataforma.files;
    const std::vector<TPendencia> pendencias = lista();
    for (const auto& f : arquivos.find(paraStd(pastaPendentes() + u"\\*"_s))) {
        const QString nome = deStd(f.name);
        if (mesmoCaminho(nome, u"pendentes.txt"_s)) continue;
        const bool nomeado =
            nomesAgora_.contains(nome.toLower()) ||
            std::any_of(pendencias.begin(), pendencias.end(),
                        [&](const TPendencia& p) { return mesmoCaminho(p.guardado, nome); });
        if (!nomeado) apaga(pastaPendentes() + u'\\' + nome);
    }
    if (pendencias.empty() && arquivos.find(paraStd(pastaPendentes() + u"\\*"_s)).empty()) {
        arquivos.deleteTree(paraStd(pastaPendentes()));
    }
}

// At a start, before the verification: each kept copy installed as the
// deployment would have, the record keeping only what is still pending.
void TdmAtualizador::instalaArquivosPendentes() {
    TArquivosPendentes pendentes(*this, m_);
    std::vector<TPendencia> pendencias = pendentes.lista();
    if (pendencias.empty()) return;
    // A previous copy goes back only where its new file did not arrive.
    std::stable_partition(pendencias.begin(), pendencias.end(),
                          [](const TPendencia& p) { return p.arquivo != kArquivoAnterior; });
    logAtualizacao(
        u"Instalando os arquivos que a última atualização não conseguiu instalar, guardados em \"%1\"."_s
            .arg(pastaPendentes()),
        1);
    QStringList instalados, restantes;
    std::vector<TPendencia> ficam;
    for (TPendencia p : pendencias) {
        const QString origem = pastaPendentes() + u'\\' + p.guardado;
        auto& arquivos = m_.plataforma.files;
        // The record is a file anyone can edit: it installs nothing anywhere
        // the deployment would not, and the line stays as it is.
        if (const QString recusa = recusaDoDestino(p); !recusa.isEmpty()) {
            logAtualizacao(
                u"A linha de \"%1\" que pede para instalar \"%2\" em \"%3\" foi ignorada: %4."_s
                    .arg(caminhoRegistro(), origem, p.destino, recusa),
                1);
            ficam.push_back(p);
            continue;
        }
        if (!arquivos.fileExists(paraStd(origem)) && !arquivos.directoryExists(paraStd(origem))) {
            logAtualizacao(
                u"O arquivo pendente \"%1\" não existe mais; \"%2\" não será instalado."_s.arg(
                    origem, p.destino),
                1);
            continue;
        }
        std::optional<TMotivo> falha;
        if (p.arquivo == kArquivoAnterior) {
            const bool volta = !arquivos.fileExists(paraStd(p.destino));
            const TResultadoInstalacao r = instalaArquivo(*this, m_, origem, p.destino, false);
            if (r.instalado) {
                if (volta) {
                    logAtualizacao(u"O arquivo anterior voltou para \"%1\"."_s.arg(p.destino), 1);
                    instalados << u"- %1 (o arquivo anterior)"_s.arg(p.destino);
                }
                continue;
            }
            falha = r.motivo;
        } else if (p.arquivo == u"reports.zip"_s) {
            falha = instalaPastaReports(*this, m_, origem);
        } else if (p.arquivo == u"boletobancario.zip"_s) {
            falha = instalaPastaBoleto(*this, m_, origem, p.destino);
        } else if (p.arquivo == u"beep.zip"_s) {
            // Kept whole: every sound counts, so one that fails keeps the folder pending.
            std::optional<TMotivo> som;
            falha = instalaPastaBeep(
                *this, m_, origem, p.destino,
                [&](const QString&, const QString&, const TResultadoInstalacao& r) {
                    if (!som) som = r.motivo;
                });
            if (!falha) falha = som;
        } else {
            const bool substitui = bibliotecaSistema(p.arquivo) == nullptr;
            if (substitui) excluiCopiaAnterior(p.destino);
            const TResultadoInstalacao r = instalaArquivo(*this, m_, origem, p.destino, substitui);
            if (!r.instalado) falha = r.motivo;
        }
        if (!falha) {
            logAtualizacao(u"Arquivo pendente instalado em \"%1\"."_s.arg(p.destino), 1);
            instalados << u"- "_s + p.destino;
            continue;
        }
        p.motivo = falha->texto + u". "_s + oQueFazer(falha->causa);
        logAtualizacao(
            linhaDeLog({u"\"%1\" continua sem instalar: %2."_s.arg(p.destino, falha->texto),
                        falha->original}),
            1);
        restantes << u"- %1: %2"_s.arg(p.destino, p.motivo);
        ficam.push_back(p);
    }
    pendentes.grava(ficam);
    pendentes.limpa();

    QStringList partes;
    if (!instalados.isEmpty()) {
        partes
            << u"Os arquivos que a última atualização não conseguiu instalar foram instalados agora:\r\n\r\n"_s +
                   listaDeLinhas(instalados);
    }
    if (!restantes.isEmpty()) {
        partes
            << u"Os seguintes arquivos e diretórios da última atualização continuam sem instalar:\r\n\r\n"_s +
                   listaDeLinhas(restantes) +
                   u"\r\n\r\nEles continuam guardados em \"%1\" e serão instalados na próxima vez que o atualizador for iniciado."_s
                       .arg(pastaPendentes());
    }
    if (partes.isEmpty()) return;
    m_.dmUtils->exibeMsg(partes.join(u"\r\n\r\n"_s),
                         restantes.isEmpty() ? u"Concluído"_s : u"Atenção"_s, false, true);
}
