#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "common/regional.h"

namespace {

// Where the folder part of a Windows path ends (after its last separator).
qsizetype fimDaPasta(const QString& caminho) {
    const qsizetype barra = std::max(
        {caminho.lastIndexOf(u'\\'), caminho.lastIndexOf(u'/'), caminho.lastIndexOf(u':')});
    return barra + 1;
}

QString extensao(const QString& caminho) {
    const qsizetype ponto = caminho.lastIndexOf(u'.');
    return ponto >= fimDaPasta(caminho) ? caminho.mid(ponto) : QString();
}

// The reader of each handled extension; the extension is compared exactly.
QByteArray formatoDaExtensao(const QString& ext) {
    if (ext == u".jpg"_s) return "jpeg";
    if (ext == u".gif"_s) return "gif";
    if (ext == u".png"_s) return "png";
    if (ext == u".bmp"_s) return "bmp";
    return {};
}

QString motivoDaLeitura(QImageReader::ImageReaderError erro) {
    switch (erro) {
        case QImageReader::FileNotFoundError:
            return u"arquivo não encontrado"_s;
        case QImageReader::DeviceError:
            return u"o arquivo não pôde ser lido"_s;
        case QImageReader::UnsupportedFormatError:
            return u"o conteúdo não é de uma imagem reconhecida"_s;
        case QImageReader::InvalidDataError:
            return u"os dados da imagem estão danificados"_s;
        default:
            return u"erro desconhecido"_s;
    }
}

// A plain bitmap has no transparency: transparent parts become white, as on
// the suite's white screens, instead of black.
QImage semTransparencia(const QImage& foto) {
    if (!foto.hasAlphaChannel()) return foto.convertToFormat(QImage::Format_RGB32);
    QImage base(foto.size(), QImage::Format_RGB32);
    base.fill(Qt::white);
    QPainter pintor(&base);
    pintor.drawImage(0, 0, foto);
    pintor.end();
    return base;
}

}  // namespace

QImage TdmUtils::carregaImagem(const QString& ACaminho) {
    const QByteArray formato = formatoDaExtensao(extensao(ACaminho));
    if (formato.isEmpty()) return {};
    QImageReader leitor(caminhoHost(m_.plataforma.machine, ACaminho), formato);
    QImage foto = leitor.read();
    if (foto.isNull()) {
        throw EErro(u"Não foi possível ler a imagem \"%1\": %2."_s.arg(
            ACaminho, motivoDaLeitura(leitor.error())));
    }
    return foto;
}

void TdmUtils::converteProporcaoAltLarg(int AMaxProporcao, int& ABaseHeight, int& ABaseWidth) {
    const qint64 m = AMaxProporcao;
    qint64 h = ABaseHeight;
    qint64 w = ABaseWidth;
    if (m >= h && m >= w) return;
    // The proportion goes through a whole percentage; integer arithmetic
    // gives the truncations exactly, with no rounding of a fraction.
    if (h > w) {
        const qint64 p = w * 100 / h;
        if (m < h) h = m;
        w = h * p / 100;
    } else if (w > h) {
        const qint64 p = h * 100 / w;
        if (m < w) w = m;
        h = w * p / 100;
    } else {
        h = m;
        w = m;
    }
    ABaseHeight = static_cast<int>(h);
    ABaseWidth = static_cast<int>(w);
}

QString TdmUtils::converterImagemSaida(const QString& AOriginal, int AMaxHeight, int AMaxWidth) {
    const QImage foto = carregaImagem(AOriginal);
    if (foto.isNull()) return {};
    const qint64 h = foto.height();
    const qint64 w = foto.width();
    qint64 alturaAlvo = h;
    qint64 larguraAlvo = w;
    if (!(h < AMaxHeight && w < AMaxWidth)) {
        // The height always comes to the limit; the width follows its ratio
        // and is then cut to the limit.
        alturaAlvo = AMaxHeight;
        larguraAlvo = std::min<qint64>(w * AMaxHeight / h, AMaxWidth);
    }
    // A sliver of a picture still keeps one pixel of each side.
    alturaAlvo = std::max<qint64>(alturaAlvo, 1);
    larguraAlvo = std::max<qint64>(larguraAlvo, 1);

    const TFormatoRegional regional(m_.plataforma.system.regional());
    const QString carimbo = soNumericos(regional.dataHora(momentoLocal(m_.plataforma.clock.now())));
    const qsizetype pasta = fimDaPasta(AOriginal);
    QString nome = AOriginal.mid(pasta);
    nome.remove(u'.');
    const QString bitmap = AOriginal.left(pasta) + nome + u'_' + carimbo + u".bmp"_s;
    auto& arquivos = m_.plataforma.files;
    if (arquivos.fileExists(paraStd(bitmap))) arquivos.deleteFile(paraStd(bitmap));
    const QImage saida =
        semTransparencia(foto).scaled(static_cast<int>(larguraAlvo), static_cast<int>(alturaAlvo),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString destino = caminhoHost(m_.plataforma.machine, bitmap);
    if (!destino.isEmpty()) saida.save(destino, "BMP");
    m_.plataforma.clock.sleep(std::chrono::milliseconds(1000));
    return arquivos.fileExists(paraStd(bitmap)) ? bitmap : QString();
}

void TdmUtils::apagaArquivoTeimoso(const QString& ACaminho) {
    auto& arquivos = m_.plataforma.files;
    arquivos.deleteFile(paraStd(ACaminho));
    // The path goes to the command interpreter in quotes, so that no
    // character of a folder's name is read as a command; a name with a
    // quote of its own cannot be passed safely and is left where it is.
    if (ACaminho.contains(u'"')) return;
    for (const QString& comando : {u"/c del \"%1\""_s, u"/c del /f \"%1\""_s}) {
        if (!arquivos.fileExists(paraStd(ACaminho))) return;
        shellExecuta(u"cmd.exe"_s, comando.arg(ACaminho), false, SW_HIDE);
    }
}
