#pragma once
// What the content service answers and the files the start-up chain reads, filled by field name.
#include "engine/json/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnelar {

struct MetaOwner {
    std::string DisplayName;
    std::string ID;
};
ENGINE_JSON_RECORD(MetaOwner, DisplayName, ID)

struct MetaData {
    std::string Key;
    std::string LastModified;
    std::string ETag;
    std::int64_t Size = 0;
    std::string StorageClass;
    MetaOwner Owner;
};
ENGINE_JSON_RECORD(MetaData, Key, LastModified, ETag, Size, StorageClass, Owner)

struct Data {
    std::string url;
    MetaData metadata;
};
ENGINE_JSON_RECORD(Data, url, metadata)

struct Response {
    std::int32_t code = 0;
    bool success = false;
    std::string message;
    std::vector<Data> data;
};
ENGINE_JSON_RECORD(Response, code, success, message, data)

// The marker list file "MarkerData.json".
struct MarkerData {
    std::vector<std::string> images;
};
ENGINE_JSON_RECORD(MarkerData, images)

// The catalogue "convertcsv.json".
struct items {
    std::string assets_name;
};
ENGINE_JSON_RECORD(items, assets_name)

struct data {
    std::vector<varnelar::items> items;
    std::string update;
};
ENGINE_JSON_RECORD(data, items, update)

struct rootData {
    std::vector<varnelar::data> data;
};
ENGINE_JSON_RECORD(rootData, data)

} // namespace varnelar
