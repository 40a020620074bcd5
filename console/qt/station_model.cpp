#include "console/qt/station_model.h"

#include <QColor>
#include <QMimeData>
#include <set>

#include "console/qt/pictures.h"
#include "gui/app.h"

namespace zv::console::qt {

StationModel::StationModel(StationListModel& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {
    icons_ = {status_icon(StatusPicture::Protected), status_icon(StatusPicture::Unprotected),
              status_icon(StatusPicture::Unknown)};
    rows_.set_listener(this);
}

StationModel::~StationModel() { rows_.set_listener(nullptr); }

int StationModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.rows().size());
}

int StationModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kColumnCount);
}

QVariant StationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const auto& r = rows_.rows()[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // Cells hold names and addresses, and the presenter's state words the catalog knows.
            return gui::qtranslate(gui::kCatalogContext,
                                   r.cells[static_cast<std::size_t>(index.column())].c_str());
        case Qt::DecorationRole:
            if (index.column() == 0) return icons_[static_cast<std::size_t>(r.picture)];
            return {};
        case Qt::BackgroundRole:
            // No answer for three polls: readable at a glance across a room of PCs.
            if (r.silent) return QColor(252, 221, 205);
            return {};
        default:
            return {};
    }
}

QVariant StationModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return gui::qtranslate("zvcons", column_specs()[static_cast<std::size_t>(section)].title);
}

Qt::ItemFlags StationModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList StationModel::mimeTypes() const { return {kStationMime}; }

QMimeData* StationModel::mimeData(const QModelIndexList& indexes) const {
    std::set<int> rows;
    for (const auto& i : indexes) rows.insert(i.row());
    QStringList names;
    for (int r : rows) names << QString::fromStdString(name_at(r));
    auto* m = new QMimeData;  // Qt's drag takes ownership
    m->setData(kStationMime, names.join('\n').toUtf8());
    return m;
}

std::string StationModel::name_at(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_.rows()[static_cast<std::size_t>(row)].name;
}

void StationModel::row_changed(int row) {
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

}  // namespace zv::console::qt
