#include "Languages.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>

#include "TestFiles.h"

using namespace kz;

namespace {

// Letters, digits and plain punctuation only, so that KOI8-R and CP866 hold
// the Russian text as well as Windows-1251 does.
const TArticles Russian = {
    {"Исследование структуры поверхности кремния методом дифракции электронов",
     "Журнал физической химии, 2003, т. 77, вып. 4, с. 612-618",
     {"Образцы получены методом магнетронного распыления.",
      "Результаты сравниваются с расчётом по теории возмущений."}},
    {"Квантовые эффекты в полупроводниковых наноструктурах",
     "Успехи физических наук, 1999, т. 169, с. 1243",
     {"Обзор экспериментальных работ последних лет."}},
    {"Теплопроводность тонких плёнок при низких температурах",
     "Иванов И. И., Петров П. П. Физика твёрдого тела, 2010",
     {"Измерения проведены в интервале от 4 до 300 К.", "Рис. 3 - зависимость от толщины.",
      "См. также статью 12."}},
    {"Методы анализа данных в молекулярной биологии",
     "Доклады Академии наук, 1985, т. 280",
     {"Предложен новый алгоритм выравнивания последовательностей."}},
    {"Рост кристаллов из водного раствора",
     "Кристаллография, 2001, т. 46, с. 55-60",
     {"Скорость роста зависит от пересыщения."}},
    {"Спектроскопия комбинационного рассеяния света в стёклах",
     "Оптика и спектроскопия, 2015, т. 118",
     {"Спектры записаны при комнатной температуре.", "Полосы отнесены к колебаниям связей."}},
};

const TArticles German = {
    {"Über die Struktur der Oberfläche von Kristallen bei tiefen Temperaturen",
     "Zeitschrift für Physik, 1925, Bd. 33, S. 879-893",
     {"Die Proben wurden bei Raumtemperatur gemessen.",
      "Ergebnisse stimmen mit früheren Arbeiten überein."}},
    {"Größenabhängige Effekte in metallischen Nanoteilchen",
     "Annalen der Physik, 1995, Bd. 507",
     {"Messungen im Magnetfeld bis 10 Tesla."}},
    {"Untersuchungen zur Wärmeleitfähigkeit dünner Schichten",
     "Müller, K.; Schäfer, H. Physikalische Blätter, 2004",
     {"Der Einfluss der Korngröße ist gering.", "Siehe Abb. 4 für die Temperaturabhängigkeit.",
      "Fehlerbalken: Standardabweichung."}},
    {"Quantenmechanische Berechnung der Bindungsenergie",
     "Ergebnisse der exakten "
     "Naturwissenschaften, 1931",
     {"Näherungsverfahren nach Hartree und Fock."}},
    {"Kristallzüchtung aus der Lösung",
     "Zeitschrift für Kristallographie, 2001, Bd. 216",
     {"Die Wachstumsgeschwindigkeit hängt von der Übersättigung ab."}},
    {"Ramanspektroskopie an Gläsern",
     "Glastechnische Berichte, 2015",
     {"Spektren bei Raumtemperatur aufgenommen.", "Zuordnung der Banden zu Schwingungen."}},
};

const TArticles French = {
    {"Étude de la structure des protéines membranaires par diffraction",
     "Comptes rendus de l'Académie des sciences, 1998, t. 321, p. 45-52",
     {"Les échantillons ont été préparés par pulvérisation.",
      "Résultats comparés à la théorie des perturbations."}},
    {"Effets quantiques dans les nanostructures semi-conductrices",
     "Journal de Physique, 1987, t. 48, p. 1243",
     {"Revue des travaux expérimentaux récents."}},
    {"Propriétés thermiques des couches minces à très basse température",
     "Dupont, J.; Lefèvre, F. Annales de physique, 2010",
     {"Mesures effectuées entre 4 et 300 K.", "Voir la figure 3 pour la dépendance en épaisseur.",
      "Barres d'erreur : écart-type."}},
    {"Méthodes numériques pour l'équation de la chaleur",
     "Bulletin de la Société mathématique "
     "de France, 1985",
     {"Un nouveau schéma implicite est proposé."}},
    {"Croissance cristalline en solution aqueuse",
     "Journal de Chimie physique, 2001, t. 98",
     {"La vitesse de croissance dépend de la sursaturation."}},
    {"Spectroscopie Raman des verres désordonnés",
     "Verres et Réfractaires, 2015",
     {"Spectres enregistrés à température ambiante.", "Attribution des bandes aux vibrations."}},
};

}  // namespace

const TArticles& SampleArticles(TLanguage Language) {
    switch (Language) {
        case TLanguage::Russian:
            return Russian;
        case TLanguage::German:
            return German;
        case TLanguage::French:
            break;
    }
    return French;
}

namespace {

using TIconv = std::unique_ptr<void, int (*)(iconv_t)>;

// The converter from UTF-8 to CodePage, opened once for each thread: opening
// one costs far more than converting a field.
iconv_t Converter(const char* CodePage) {
    thread_local std::map<std::string, TIconv> Open;
    auto Found = Open.find(CodePage);
    if (Found == Open.end()) {
        TIconv Converter(iconv_open(CodePage, "UTF-8"), iconv_close);
        if (Converter.get() == reinterpret_cast<iconv_t>(-1)) {
            Converter.release();
            throw std::runtime_error(std::string("no converter for ") + CodePage);
        }
        Found = Open.emplace(CodePage, std::move(Converter)).first;
    }
    iconv(Found->second.get(), nullptr, nullptr, nullptr, nullptr);  // a clean state
    return Found->second.get();
}

}  // namespace

std::string Encoded(std::string_view Utf8, const char* CodePage) {
    const iconv_t Iconv = Converter(CodePage);
    std::string Out(Utf8.size() * 4 + 16, '\0');
    char* In = const_cast<char*>(Utf8.data());
    std::size_t InLeft = Utf8.size();
    char* At = Out.data();
    std::size_t OutLeft = Out.size();
    if (iconv(Iconv, &In, &InLeft, &At, &OutLeft) == static_cast<std::size_t>(-1))
        throw std::runtime_error(std::string(CodePage) + " cannot hold \"" + std::string(Utf8) +
                                 "\"");
    Out.resize(Out.size() - OutLeft);
    return Out;
}

TArticles Encoded(const TArticles& Articles, const char* CodePage) {
    TArticles Result;
    for (const TArticle& Article : Articles) {
        TArticle& Copy = Result.emplace_back();
        Copy.Title = Encoded(Article.Title, CodePage);
        Copy.Ref = Encoded(Article.Ref, CodePage);
        for (const std::string& Line : Article.Text) Copy.Text.push_back(Encoded(Line, CodePage));
    }
    return Result;
}

std::string ArticlesFile(const TArticles& Articles) {
    std::vector<std::string> Lines = {";Count", std::to_string(Articles.size())};
    for (std::size_t I = 0; I < Articles.size(); ++I) {
        Lines.push_back(";Article " + std::to_string(I));
        Lines.push_back(Articles[I].Title);
        Lines.push_back(Articles[I].Ref);
        Lines.push_back(std::to_string(Articles[I].Text.size()));
        for (const std::string& Line : Articles[I].Text) Lines.push_back(Line);
    }
    return CrLfLines(Lines);
}
