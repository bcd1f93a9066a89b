#include "reporting/credenciais_online.h"

#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <utility>

#include "common/erro.h"

using namespace Qt::StringLiterals;

namespace {

// Each function copies its value into the caller's buffer and returns the
// value's full length, so a value longer than the buffer is asked again.
using FuncaoCredencial = int (*)(char*, int);

QString chama(FuncaoCredencial funcao) {
    QByteArray buffer(256, '\0');
    int tamanho = funcao(buffer.data(), static_cast<int>(buffer.size()));
    if (tamanho >= buffer.size()) {
        buffer.resize(tamanho + 1);
        tamanho = funcao(buffer.data(), static_cast<int>(buffer.size()));
    }
    if (tamanho < 0) return {};
    return QString::fromUtf8(buffer.constData(), qMin<qsizetype>(tamanho, buffer.size() - 1));
}

}  // namespace

QMap<QString, QString> leCredenciaisOnline(const QString& ACaminhoBiblioteca) {
    if (!QFileInfo::exists(ACaminhoBiblioteca)) {
        throw EErro(
            u"A biblioteca de credenciais credix.dll não foi encontrada na pasta do sistema."_s);
    }
    QLibrary biblioteca(ACaminhoBiblioteca);
    if (!biblioteca.load()) {
        throw EErro(u"Não foi possível carregar a biblioteca de credenciais credix.dll: "_s +
                    biblioteca.errorString());
    }
    // The order in which the connection receives them.
    static const QList<std::pair<const char*, QString>> funcoes{
        {"nameDB", u"Database"_s}, {"userNameDB", u"User_Name"_s}, {"passDB", u"Password"_s},
        {"serverDB", u"Server"_s}, {"portDB", u"Port"_s},
    };
    QMap<QString, QString> valores;
    for (const auto& [nome, parametro] : funcoes) {
        auto funcao = reinterpret_cast<FuncaoCredencial>(biblioteca.resolve(nome));
        if (!funcao) {
            biblioteca.unload();
            throw EErro(u"A biblioteca de credenciais credix.dll não tem a função %1."_s.arg(
                QLatin1StringView(nome)));
        }
        valores[parametro] = chama(funcao);
    }
    // Loaded afresh at every connect, so a library replaced or removed in
    // between is what is asked.
    biblioteca.unload();
    return valores;
}
