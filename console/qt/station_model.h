#pragma once
// The station list for Qt's views: a table model over the presenter's StationListModel.
// The report view shows every column, the icon view the first one.
#include <QAbstractTableModel>
#include <QIcon>
#include <array>

#include "console/presenters/window_presenter.h"

namespace zv::console::qt {

inline constexpr const char* kStationMime = "application/x-zvcons-stations";

class StationModel : public QAbstractTableModel, public StationListModel::Listener {
    Q_OBJECT
  public:
    explicit StationModel(StationListModel& rows, QObject* parent = nullptr);
    ~StationModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // The computer name (the core's key) of a row.
    std::string name_at(int row) const;

    void before_reset() override { beginResetModel(); }
    void after_reset() override { endResetModel(); }
    void before_insert(int row) override { beginInsertRows({}, row, row); }
    void after_insert() override { endInsertRows(); }
    void before_remove(int row) override { beginRemoveRows({}, row, row); }
    void after_remove() override { endRemoveRows(); }
    void row_changed(int row) override;
    void columns_changed() override { emit columnsChanged(); }

  signals:
    void columnsChanged();

  private:
    StationListModel& rows_;
    std::array<QIcon, 3> icons_;
};

}  // namespace zv::console::qt
