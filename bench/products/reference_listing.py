#!/usr/bin/env python3
"""A reference for bench_products: the same two listings written plainly in Python over the same
layouts (products with a complete skeleton; a docs folder with a star on every tenth document).
Prints the best and mean wall time of each size. Usage: reference_listing.py [rounds]"""
import json, os, sys, tempfile, time, shutil

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 10


def make_products(products, count):
    for i in range(count):
        folder = os.path.join(products, f"product-{i}")
        for name in ("docs", "ai-chats"):
            os.makedirs(os.path.join(folder, name), exist_ok=True)
        for name, text in (("tasks.json", "[]"), ("roadmap.json", "{}")):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        record = {"id": f"product-{i}", "name": f"Product {i}", "phase": "active",
                  "created_at": "2026-01-01T00:00:00+00:00",
                  "last_modified": f"2026-01-{1 + i % 28:02}T00:00:00+00:00", "tags": ["a", "b"],
                  "deadline": None, "default_llm": None, "path": folder, "category": None, "card_color": None,
                  "icon_data_base64": None, "status": None, "folder_name": f"product-{i}"}
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump(record, f, indent=2)


def list_products(products):
    records = []
    for name in os.listdir(products):
        folder = os.path.join(products, name)
        if not os.path.isdir(folder):
            continue
        # the skeleton checks: notes, docs, ai-chats, tasks.json, roadmap.json, settings.json
        for part in ("notes", "docs", "ai-chats", "tasks.json", "roadmap.json", "settings.json"):
            os.path.exists(os.path.join(folder, part))
        with open(os.path.join(folder, "settings.json"), encoding="utf-8") as f:
            records.append(json.load(f))
    records.sort(key=lambda r: r["last_modified"].encode(), reverse=True)
    return json.dumps(records, separators=(",", ":"), ensure_ascii=False)


def make_docs(docs, count):
    os.makedirs(docs)
    metadata = {}
    for i in range(count):
        with open(os.path.join(docs, f"document-{i}.md"), "w") as f:
            f.write("# note\n")
        if i % 10 == 0:
            metadata[f"docs/document-{i}.md"] = {"starred": True, "pinned": False}
    with open(os.path.join(os.path.dirname(docs), "file-metadata.json"), "w") as f:
        json.dump(metadata, f)


def list_files(product):
    docs = os.path.join(product, "docs")
    with open(os.path.join(product, "file-metadata.json"), encoding="utf-8") as f:
        metadata = json.load(f)
    rows = []
    for name in os.listdir(docs):
        stem, dot, extension = name.rpartition(".")
        if not dot or not stem or extension != "md" or not os.path.isfile(os.path.join(docs, name)):
            continue
        relative = f"docs/{stem}.md"
        flags = metadata.get(relative, {})
        rows.append({"filename": stem, "relative_path": relative, "in_subfolder": False, "folder": None,
                     "modified_at": None, "starred": flags.get("starred", False),
                     "pinned": flags.get("pinned", False), "content_preview": None})
    return json.dumps(rows, separators=(",", ":"), ensure_ascii=False)


def timed(function, argument):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        function(argument)
        times.append(time.perf_counter() - start)
    return min(times) * 1000, sum(times) / len(times) * 1000


def main():
    root = tempfile.mkdtemp(prefix="zorva-bench-products-py-")
    try:
        for count in (100, 1000, 5000):
            products = os.path.join(root, f"list-{count}", "products")
            make_products(products, count)
            best, mean = timed(list_products, products)
            print(f"product_list {count}: best {best:.1f} ms, mean {mean:.1f} ms")
        for count in (1000, 10000, 50000):
            product = os.path.join(root, f"files-{count}", "p")
            make_docs(os.path.join(product, "docs"), count)
            best, mean = timed(list_files, product)
            print(f"product_list_files {count}: best {best:.1f} ms, mean {mean:.1f} ms")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
