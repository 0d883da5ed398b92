#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace holm {

class ContentView;
class TitledText;

// The Help page: the quick guide in five rows, and the note telling
// recipient cards from sealed documents.
class HelpPage final : public QWidget {
    Q_OBJECT
public:
    explicit HelpPage(ContentView &root, QWidget *parent = nullptr);

    void render();

    QLabel *guideTitle() const { return m_guideTitle; }
    const QList<TitledText *> &rows() const { return m_rows; }
    QLabel *legend() const { return m_legend; }
    QLabel *legendGuide() const { return m_legendGuide; }

private:
    ContentView &m_root;
    QLabel *m_guideTitle;
    QList<TitledText *> m_rows;
    QLabel *m_legend;
    QLabel *m_legendGuide;
};

} // namespace holm
