// The console's stations as JSON and as metrics; the metrics read back by prometheus_client.
#include "console/core/station_report.h"

#include <gtest/gtest.h>

#include "testing/prometheus_parser.h"
#include "testing/tools.h"

namespace zv::console {
namespace {

std::vector<StationEntry> room() {
    StationEntry a;
    a.record.computer_name = "PC1";
    a.record.station_address = "10.0.0.2";
    a.record.mac_address = "00-11-22-33-44-55";
    a.record.product_version = "4.0.1234";
    a.record.protection_state = 1;
    a.record.drive_list = "C:";
    a.record.usb_level = 2;
    a.record.authenticated = 1;
    a.record.message =
        "Gr\xFC\xDF"
        "e \"a\"";  // Windows-1252, as the station sends it
    a.group = "Raum 1";
    a.answered = true;
    a.last_seen = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
    StationEntry b;
    b.record.computer_name = "PC2";
    b.record.station_address = "10.0.0.3";
    b.record.protection_state = TStatusRecord::kGoingDown;
    b.record.usb_level = TStatusRecord::kUsbLevelUnknown;
    b.group = "unsortiert";
    return {a, b};
}

TEST(StationReport, JsonOfTheTable) {
    EXPECT_EQ(stations_json({}), R"({"stations":[]})");
    EXPECT_EQ(stations_json(room()),
              R"({"stations":[)"
              R"({"name":"PC1","group":"Raum 1","address":"10.0.0.2","mac":"00-11-22-33-44-55",)"
              R"("room":"","version":"4.0.1234","protection":"on","protection_state":1,)"
              R"("drives":"C:","usb_level":2,"authenticated":true,)"
              "\"message\":\"Gr\xC3\xBC\xC3\x9F"
              R"(e \"a\"","answered":true,"last_seen":1800000000},)"
              R"({"name":"PC2","group":"unsortiert","address":"10.0.0.3","mac":"","room":"",)"
              R"("version":"","protection":"going_down","protection_state":99,"drives":"",)"
              R"("usb_level":null,"authenticated":false,"message":"","answered":false,)"
              R"("last_seen":null}]})");
}

TEST(StationReport, MetricsParsedByPrometheusClient) {
    ZV_REQUIRE_PROMETHEUS_PARSER();
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1800000060));
    std::string error;
    const auto parsed =
        test::parse_prometheus(prometheus_text(station_metric_families(room(), now)), &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed,
              "gauge zorvik_station_up{address=10.0.0.2,group=Raum 1,station=PC1} 1.0\n"
              "gauge zorvik_station_up{address=10.0.0.3,group=unsortiert,station=PC2} 0.0\n"
              "gauge zorvik_station_protected{address=10.0.0.2,group=Raum 1,station=PC1} 1.0\n"
              "gauge zorvik_station_authenticated{address=10.0.0.2,group=Raum 1,station=PC1} 1.0\n"
              "gauge zorvik_station_authenticated{address=10.0.0.3,group=unsortiert,station=PC2} "
              "0.0\n"
              "gauge zorvik_station_usb_level{address=10.0.0.2,group=Raum 1,station=PC1} 2.0\n"
              "gauge zorvik_station_last_seen_timestamp_seconds{address=10.0.0.2,group=Raum "
              "1,station=PC1} 1800000000.0\n"
              "gauge zorvik_metrics_refresh_timestamp_seconds{} 1800000060.0\n");
}

}  // namespace
}  // namespace zv::console
