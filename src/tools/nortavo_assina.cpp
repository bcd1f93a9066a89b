// The vendor's signing tool:
//
//   nortavo-assina chave ARQUIVO
//       a new key pair: the secret key to ARQUIVO (its owner alone may read
//       it), the public key to ARQUIVO.pub and to the standard output, as the
//       one line of base64 that ChavesPublicas of Atualizador.ini takes.
//   nortavo-assina publica PASTA ARQUIVO [--validade DIAS]
//       signs the download server's root PASTA (Nortavo/upd/ and
//       nortdownloads/) with the secret key ARQUIVO: the size and SHA-256 of
//       every file the manifests list written into them (atualizador.xml
//       lists Renovix.zip and every package the update manifest does not:
//       those of nortdownloads/ and the rest of upd/), the publication
//       number raised, the expiry set DIAS days ahead (90 by default), and
//       NOME.sig beside each manifest. Nothing is written when a listed file
//       is missing.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "transfer/assinatura.h"
#include "transfer/sha256.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <string>
#include <vector>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kPrefixoSecreta = "nortavo-ed25519-secreta";
constexpr int kValidadePadraoDias = 90;

int falha(const QString& texto) {
    std::fprintf(stderr, "nortavo-assina: %s\n", texto.toUtf8().constData());
    return 1;
}

int uso() {
    return falha(
        u"uso: nortavo-assina chave ARQUIVO | nortavo-assina publica PASTA ARQUIVO [--validade DIAS]"_s);
}

#ifdef _WIN32
// The access list of the secret key: the user running the tool alone, and
// protected, so that the folder's inherited entries (most folders let every
// user of the computer read) do not apply. Empty when the user is unknown.
std::wstring descritorDoDono() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD tamanho = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &tamanho);
    std::vector<unsigned char> usuario(tamanho);
    std::wstring sddl;
    LPWSTR sid = nullptr;
    if (tamanho > 0 && GetTokenInformation(token, TokenUser, usuario.data(), tamanho, &tamanho) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(usuario.data())->User.Sid, &sid)) {
        sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
    }
    CloseHandle(token);
    return sddl;
}
#endif

// Created new, readable and writable by its owner only from the first byte;
// a file that could not be written whole is removed.
bool gravaSecreta(const QString& caminho, const QByteArray& conteudo, QString& erro) {
#ifndef _WIN32
    const QByteArray nome = QFile::encodeName(caminho);
    const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        erro = u"não foi possível criar \"%1\": %2"_s.arg(
            caminho, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const bool ok = ::write(fd, conteudo.constData(), static_cast<size_t>(conteudo.size())) ==
                        static_cast<ssize_t>(conteudo.size()) &&
                    ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(nome.constData());
#else
    const std::wstring sddl = descritorDoDono();
    PSECURITY_DESCRIPTOR descritor = nullptr;
    if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            sddl.c_str(), SDDL_REVISION_1, &descritor, nullptr)) {
        erro = u"não foi possível restringir \"%1\" ao usuário atual."_s.arg(caminho);
        return false;
    }
    SECURITY_ATTRIBUTES atributos{sizeof(SECURITY_ATTRIBUTES), descritor, FALSE};
    const std::wstring nome = QDir::toNativeSeparators(caminho).toStdWString();
    const HANDLE h = CreateFileW(nome.c_str(), GENERIC_WRITE, 0, &atributos, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descritor);
    if (h == INVALID_HANDLE_VALUE) {
        erro = u"não foi possível criar \"%1\" (erro %2 do Windows)"_s.arg(caminho).arg(
            GetLastError());
        return false;
    }
    DWORD escritos = 0;
    const bool ok = WriteFile(h, conteudo.constData(), static_cast<DWORD>(conteudo.size()),
                              &escritos, nullptr) &&
                    escritos == static_cast<DWORD>(conteudo.size()) && FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok) DeleteFileW(nome.c_str());
#endif
    if (!ok) erro = u"não foi possível gravar \"%1\""_s.arg(caminho);
    return ok;
}

bool gravaInteiro(const QString& caminho, const QByteArray& conteudo) {
    QSaveFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(conteudo) == conteudo.size() && f.commit();
}

int chave(const QString& arquivo) {
    if (QFileInfo::exists(arquivo) || QFileInfo::exists(arquivo + u".pub"_s)) {
        return falha(u"\"%1\" já existe; uma chave nunca é sobrescrita."_s.arg(arquivo));
    }
    const TParDeChaves par = novoParDeChaves();
    if (par.secreta.isEmpty()) return falha(u"a biblioteca de criptografia não iniciou."_s);
    QString erro;
    if (!gravaSecreta(arquivo, QByteArray(kPrefixoSecreta) + ' ' + par.secreta.toBase64() + '\n',
                      erro)) {
        return falha(erro);
    }
    const QByteArray publica = par.publica.toBase64();
    if (!gravaInteiro(arquivo + u".pub"_s, publica + '\n')) {
        return falha(u"não foi possível gravar \"%1.pub\""_s.arg(arquivo));
    }
    std::printf("%s\n", publica.constData());
    return 0;
}

std::optional<QByteArray> leSecreta(const QString& arquivo, QString& erro) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        erro = u"não foi possível ler a chave secreta \"%1\"."_s.arg(arquivo);
        return std::nullopt;
    }
    const QList<QByteArray> campos = f.read(4096).trimmed().split(' ');
    const auto r =
        campos.size() == 2 && campos[0] == kPrefixoSecreta
            ? QByteArray::fromBase64Encoding(campos[1], QByteArray::AbortOnBase64DecodingErrors)
            : QByteArray::FromBase64Result{{},
                                           QByteArray::Base64DecodingStatus::IllegalInputLength};
    if (!r || publicaDaSecreta(r.decoded).isEmpty()) {
        erro = u"\"%1\" não é uma chave secreta do nortavo-assina."_s.arg(arquivo);
        return std::nullopt;
    }
    return r.decoded;
}

// A manifest of the folder, read whole before anything is written.
struct Manifesto {
    QString nome;
    QString caminho;
    QDomDocument doc;
};

QDomElement filho(const QDomElement& pai, const QString& nome) {
    return pai.firstChildElement(nome);
}

void defineTexto(QDomDocument& doc, QDomElement pai, const QString& nome, const QString& valor,
                 bool noInicio = false) {
    QDomElement e = filho(pai, nome);
    if (e.isNull()) {
        e = doc.createElement(nome);
        if (noInicio) {
            pai.insertBefore(e, pai.firstChild());
        } else {
            pai.appendChild(e);
        }
    }
    while (e.hasChildNodes()) e.removeChild(e.firstChild());
    e.appendChild(doc.createTextNode(valor));
}

bool somaDoArquivo(const QString& caminho, qint64& tamanho, QString& hex) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) return false;
    TSha256 h;
    QByteArray bloco;
    while (!(bloco = f.read(1 << 20)).isEmpty()) h.acrescenta(bloco.constData(), bloco.size());
    tamanho = f.size();
    const QByteArray soma = h.resultado();
    hex = QString::fromLatin1(soma.toHex());
    return !soma.isEmpty();
}

int publica(const QString& pasta, const QString& arquivoChave, int dias) {
    QString erro;
    const auto secreta = leSecreta(arquivoChave, erro);
    if (!secreta) return falha(erro);
    const QString upd = QDir(pasta).filePath(u"Nortavo/upd"_s);
    std::vector<Manifesto> manifestos;
    for (const QString& nome : {u"atualizador.xml"_s, u"nvtrrupd00.xml"_s}) {
        Manifesto m{nome, QDir(upd).filePath(nome), {}};
        QFile f(m.caminho);
        if (!f.exists()) continue;
        if (!f.open(QIODevice::ReadOnly))
            return falha(u"não foi possível ler \"%1\"."_s.arg(m.caminho));
        QString mensagem;
        int linha = 0;
        if (!m.doc.setContent(f.readAll(), &mensagem, &linha)) {
            return falha(
                u"\"%1\" não é um XML válido (linha %2): %3"_s.arg(m.caminho).arg(linha).arg(
                    mensagem));
        }
        manifestos.push_back(std::move(m));
    }
    if (manifestos.empty()) return falha(u"\"%1\" não tem nenhum manifesto."_s.arg(upd));

    // The files the update manifest lists.
    QSet<QString> listados;
    for (const auto& m : manifestos) {
        if (m.nome != u"nvtrrupd00.xml"_s) continue;
        const QDomNodeList nomes = m.doc.elementsByTagName(u"NOME"_s);
        for (int i = 0; i < nomes.size(); ++i) listados.insert(nomes.at(i).toElement().text());
    }

    // One number for the whole release, above every number published before.
    qint64 publicacao = 0;
    for (const auto& m : manifestos) {
        const QDomElement raiz = m.doc.documentElement();
        for (const QString& tag : {u"Publicacao"_s, u"PUBLICACAO"_s}) {
            publicacao = std::max(publicacao, filho(raiz, tag).text().trimmed().toLongLong());
        }
    }
    ++publicacao;
    const QString validade =
        QDateTime::currentDateTimeUtc().addDays(dias).toString(u"yyyy-MM-ddTHH:mm:ssZ"_s);

    for (auto& m : manifestos) {
        QDomElement raiz = m.doc.documentElement();
        if (m.nome == u"atualizador.xml"_s) {
            defineTexto(m.doc, raiz, u"Publicacao"_s, QString::number(publicacao));
            defineTexto(m.doc, raiz, u"Validade"_s, validade);
            // Renovix.zip, and the packages no update manifest lists: those
            // of nortdownloads (the database server's) and the others of upd.
            for (QDomElement arq = filho(raiz, u"Arquivo"_s); !arq.isNull();
                 arq = filho(raiz, u"Arquivo"_s)) {
                raiz.removeChild(arq);
            }
            QStringList pacotes;
            if (QFileInfo::exists(QDir(upd).filePath(u"Renovix.zip"_s))) {
                pacotes << u"upd/Renovix.zip"_s;
            }
            for (const QString& nome : QDir(upd).entryList(QDir::Files, QDir::Name)) {
                if (nome == u"Renovix.zip"_s || listados.contains(nome) ||
                    nome.startsWith(u"atualizador.xml"_s) || nome.startsWith(u"nvtrrupd00.xml"_s)) {
                    continue;
                }
                pacotes << u"upd/"_s + nome;
            }
            const QDir downloads(QDir(pasta).filePath(u"nortdownloads"_s));
            for (const QString& nome : downloads.entryList(QDir::Files, QDir::Name)) {
                pacotes << u"nortdownloads/"_s + nome;
            }
            for (const QString& pacote : pacotes) {
                const QString pastaDoPacote = pacote.section(u'/', 0, 0);
                const QString nome = pacote.section(u'/', 1);
                qint64 tamanho = 0;
                QString hex;
                if (!somaDoArquivo(
                        QDir(pasta).filePath(pastaDoPacote == u"upd"_s ? u"Nortavo/upd/"_s + nome
                                                                       : pacote),
                        tamanho, hex)) {
                    return falha(u"não foi possível ler \"%1\"."_s.arg(pacote));
                }
                QDomElement arq = m.doc.createElement(u"Arquivo"_s);
                raiz.appendChild(arq);
                defineTexto(m.doc, arq, u"Nome"_s, nome);
                if (pastaDoPacote != u"upd"_s) defineTexto(m.doc, arq, u"Pasta"_s, pastaDoPacote);
                defineTexto(m.doc, arq, u"Tamanho"_s, QString::number(tamanho));
                defineTexto(m.doc, arq, u"SHA256"_s, hex);
            }
            continue;
        }
        // The update manifest's reader takes only VERSAO once the list began:
        // the release's own elements go before it.
        defineTexto(m.doc, raiz, u"VALIDADE"_s, validade, true);
        defineTexto(m.doc, raiz, u"PUBLICACAO"_s, QString::number(publicacao), true);
        for (QDomElement v = filho(raiz, u"VERSAO"_s); !v.isNull();
             v = v.nextSiblingElement(u"VERSAO"_s)) {
            for (QDomElement a = filho(v, u"ARQUIVOS"_s); !a.isNull();
                 a = a.nextSiblingElement(u"ARQUIVOS"_s)) {
                const QString nome = filho(a, u"NOME"_s).text();
                qint64 tamanho = 0;
                QString hex;
                if (nome.isEmpty() || nome.contains(u'/') || nome.contains(u'\\') ||
                    !somaDoArquivo(QDir(upd).filePath(nome), tamanho, hex)) {
                    return falha(
                        u"o arquivo \"%1\", listado em \"%2\", não existe em \"%3\"; nada foi publicado."_s
                            .arg(nome, m.nome, upd));
                }
                defineTexto(m.doc, a, u"TAMANHO"_s, QString::number(tamanho));
                defineTexto(m.doc, a, u"SHA256"_s, hex);
            }
        }
    }
    for (const auto& m : manifestos) {
        const QByteArray conteudo = m.doc.toByteArray(2);
        if (!gravaInteiro(m.caminho, conteudo) ||
            !gravaInteiro(m.caminho + u".sig"_s, arquivoDeAssinatura(conteudo, *secreta))) {
            return falha(u"não foi possível gravar \"%1\"."_s.arg(m.caminho));
        }
        std::printf("%s: publicação %lld, válido até %s\n", m.nome.toUtf8().constData(),
                    static_cast<long long>(publicacao), validade.toUtf8().constData());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Every text is written in UTF-8: a console of another code page would
    // show the accents wrong.
    SetConsoleOutputCP(CP_UTF8);
#endif
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == u"chave"_s) return chave(args[1]);
    if ((args.size() == 3 || args.size() == 5) && args[0] == u"publica"_s) {
        int dias = kValidadePadraoDias;
        if (args.size() == 5) {
            bool ok = false;
            dias = args[4].toInt(&ok);
            if (args[3] != u"--validade"_s || !ok || dias <= 0 || dias > 3650) return uso();
        }
        return publica(args[1], args[2], dias);
    }
    return uso();
}
