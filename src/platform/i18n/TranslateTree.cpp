// Translation of whole object trees. Each translated text keeps a record {original id, text
// set} in a dynamic property of its object, so that a later switch translates from the id and
// can tell whether the program has replaced the text meanwhile.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "GnuGetText.h"

namespace i18n {

namespace {

// Name of the dynamic property holding this file's records: a QVariantMap from a text key ("text",
// "toolTip", "item/2", "hheader/0") to a QStringList {original id, text as set}.
const char kRecords[] = "_vm_i18n_records";

// The modes differ only when a record exists but the object's current text no longer equals the
// recorded one.
enum class Mode { Translate, Retranslate };

// Translates one text; a "\t" part (the shortcut shown in menus) is kept as it stands.
QString Lookup(const QString& domain, const QString& context, const QString& id) {
  // An empty context looks the text up plainly; a non-empty one goes through ContextText in the
  // same domain.
  auto one = [&](const QString& text) {
    return context.isEmpty() ? DomainText(domain, text) : ContextText(context, text, domain);
  };
  // For example "열기\tCtrl+O" looks up only "열기" and appends "\tCtrl+O" unchanged.
  const qsizetype tab = id.indexOf('\t');
  if (tab >= 0) return one(id.left(tab)) + id.mid(tab);
  return one(id);
}

// One Walker serves a whole walk; FRecords, FContext and FChanged are reloaded for each object by
// Object.
class Walker {
public:
  Walker(const QString& domain, Mode mode) : FDomain(domain), FMode(mode) {}

  void Object(QObject* o) {
    // Only this object is skipped: Walk visits every descendant on its own, so its children are
    // still translated unless they carry the property too.
    if (o->property("vmNoTranslate").toBool()) return;
    FRecords = o->property(kRecords).toMap();
    FContext = o->property("vmTextContext").toString();
    FChanged = false;

    if (auto* w = qobject_cast<QWidget*>(o)) Widget(w);
    if (auto* a = qobject_cast<QAction*>(o)) Action(a);

    // The property is written back only when at least one text was recorded, so objects without
    // texts get no property.
    if (FChanged) o->setProperty(kRecords, FRecords);
  }

private:
  using Getter = std::function<QString()>;
  using Setter = std::function<void(const QString&)>;

  // Finds the id to translate from. With record {"열기", "Open"} and current text "Open", the id is
  // "열기". With current text "Opened", Translate takes "Opened" as a new original, while
  // Retranslate leaves text and record alone. Without a record the current text is the id.
  void Text(const QString& key, const Getter& get, const Setter& set) {
    const QString cur = get();
    auto it = FRecords.find(key);
    QString original;
    if (it != FRecords.end()) {
      const QStringList rec = it.value().toStringList();
      if (rec.size() == 2 && rec[1] == cur) {
        original = rec[0];
      } else if (FMode == Mode::Retranslate) {
        return;  // the program has put its own text there since
      } else {
        original = cur;
      }
    } else {
      original = cur;
    }
    // Empty texts are neither looked up nor recorded.
    if (original.isEmpty()) return;
    const QString t = Lookup(FDomain, FContext, original);
    // The setter runs only on a real change, so an untranslated text leaves the widget untouched.
    if (t != cur) set(t);
    FRecords.insert(key, QStringList{original, get()});
    FChanged = true;
  }

  void Widget(QWidget* w) {
    // These four texts apply to every widget, whatever its class; the class-specific texts below
    // come on top.
    Text(
        "windowTitle", [w] { return w->windowTitle(); }, [w](const QString& s) { w->setWindowTitle(s); });
    Text(
        "toolTip", [w] { return w->toolTip(); }, [w](const QString& s) { w->setToolTip(s); });
    Text(
        "statusTip", [w] { return w->statusTip(); }, [w](const QString& s) { w->setStatusTip(s); });
    Text(
        "whatsThis", [w] { return w->whatsThis(); }, [w](const QString& s) { w->setWhatsThis(s); });

    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      auto* tb = qobject_cast<QToolButton*>(w);
      if (!tb || !tb->defaultAction())  // such a button shows its action's text
        Text(
            "text", [b] { return b->text(); }, [b](const QString& s) { b->setText(s); });
    }
    if (auto* l = qobject_cast<QLabel*>(w))
      Text(
          "text", [l] { return l->text(); }, [l](const QString& s) { l->setText(s); });
    // Item texts are keyed by index, so after items are reordered or inserted a recorded text no
    // longer matches and is treated as changed by the program.
    if (auto* g = qobject_cast<QGroupBox*>(w))
      Text(
          "title", [g] { return g->title(); }, [g](const QString& s) { g->setTitle(s); });
    if (auto* m = qobject_cast<QMenu*>(w))
      Text(
          "title", [m] { return m->title(); }, [m](const QString& s) { m->setTitle(s); });
    if (auto* e = qobject_cast<QLineEdit*>(w))
      Text(
          "placeholderText", [e] { return e->placeholderText(); },
          [e](const QString& s) { e->setPlaceholderText(s); });
    if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
      Text(
          "specialValueText", [sb] { return sb->specialValueText(); },
          [sb](const QString& s) { sb->setSpecialValueText(s); });
      if (auto* i = qobject_cast<QSpinBox*>(w)) {
        Text(
            "prefix", [i] { return i->prefix(); }, [i](const QString& s) { i->setPrefix(s); });
        Text(
            "suffix", [i] { return i->suffix(); }, [i](const QString& s) { i->setSuffix(s); });
      }
      if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
        Text(
            "prefix", [d] { return d->prefix(); }, [d](const QString& s) { d->setPrefix(s); });
        Text(
            "suffix", [d] { return d->suffix(); }, [d](const QString& s) { d->setSuffix(s); });
      }
    }
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i)
        Text(
            QString("item/%1").arg(i), [c, i] { return c->itemText(i); },
            [c, i](const QString& s) { c->setItemText(i, s); });
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) {
        Text(
            QString("tab/%1").arg(i), [t, i] { return t->tabText(i); },
            [t, i](const QString& s) { t->setTabText(i, s); });
        Text(
            QString("tabTip/%1").arg(i), [t, i] { return t->tabToolTip(i); },
            [t, i](const QString& s) { t->setTabToolTip(i, s); });
      }
    if (auto* lw = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < lw->count(); ++i) {
        QListWidgetItem* it = lw->item(i);
        Text(
            QString("item/%1").arg(i), [it] { return it->text(); },
            [it](const QString& s) { it->setText(s); });
        Text(
            QString("itemTip/%1").arg(i), [it] { return it->toolTip(); },
            [it](const QString& s) { it->setToolTip(s); });
      }
    if (auto* tw = qobject_cast<QTreeWidget*>(w))
      if (QTreeWidgetItem* h = tw->headerItem())
        for (int i = 0; i < h->columnCount(); ++i)
          Text(
              QString("header/%1").arg(i), [h, i] { return h->text(i); },
              [h, i](const QString& s) { h->setText(i, s); });
    // Header items may be absent; only columns and rows that have one are translated.
    if (auto* tbl = qobject_cast<QTableWidget*>(w)) {
      for (int i = 0; i < tbl->columnCount(); ++i)
        if (QTableWidgetItem* h = tbl->horizontalHeaderItem(i))
          Text(
              QString("hheader/%1").arg(i), [h] { return h->text(); },
              [h](const QString& s) { h->setText(s); });
      for (int i = 0; i < tbl->rowCount(); ++i)
        if (QTableWidgetItem* h = tbl->verticalHeaderItem(i))
          Text(
              QString("vheader/%1").arg(i), [h] { return h->text(); },
              [h](const QString& s) { h->setText(s); });
    }
  }

  // The tool tip Qt derives from an action's text when none was set.
  static QString DerivedTip(const QString& text) {
    // For example "&Open...\tCtrl+O" gives "Open": only the part before the tab is kept, then
    // "..." and '&' are removed.
    return QString(text).section('\t', 0, 0).remove(QStringLiteral("...")).remove('&');
  }

  void Action(QAction* a) {
    // A menu's own action mirrors the menu's title, which Widget already translates through the
    // QMenu.
    if (auto* m = qobject_cast<QMenu*>(a->parent()); m && m->menuAction() == a) return;  // the menu's title
    // Taken before the text is translated, so that a tool tip that was only derived from the old
    // text can be recognised.
    const QString before = DerivedTip(a->text());
    Text(
        "text", [a] { return a->text(); }, [a](const QString& s) { a->setText(s); });
    const QString tip = a->toolTip();
    // The tool tip is translated when it was recorded before, or when it equals neither the tip
    // derived from the old text nor the one derived from the new text, so was set on its own. A
    // derived tip follows the translated text by itself.
    if (FRecords.contains("toolTip") || (tip != before && tip != DerivedTip(a->text())))
      Text(
          "toolTip", [a] { return a->toolTip(); }, [a](const QString& s) { a->setToolTip(s); });
    Text(
        "statusTip", [a] { return a->statusTip(); }, [a](const QString& s) { a->setStatusTip(s); });
    Text(
        "whatsThis", [a] { return a->whatsThis(); }, [a](const QString& s) { a->setWhatsThis(s); });
  }

  QString FDomain;
  QString FContext;
  Mode FMode;
  QVariantMap FRecords;
  bool FChanged = false;
};

// A null root does nothing. Otherwise the root comes first, then every descendant, which
// findChildren gives as one flat list.
void Walk(QObject* root, const QString& domain, Mode mode) {
  if (!root) return;
  Walker w(domain, mode);
  w.Object(root);
  for (QObject* o : root->findChildren<QObject*>()) w.Object(o);
}

}  // namespace

void TranslateComponent(QObject* root, const QString& domain) { Walk(root, domain, Mode::Translate); }

void RetranslateComponent(QObject* root, const QString& domain) { Walk(root, domain, Mode::Retranslate); }

}  // namespace i18n
