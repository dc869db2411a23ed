-- A pandoc filter for the documents in the Windows ZIP: links to the Markdown
-- pages lead to their HTML versions beside them, a page without a title
-- takes its first heading's text for the browser's title bar, and a page
-- given the metadata windows-start (the path of a Markdown file) has that
-- file's text right after its first heading.

local function isRelative(target)
  return not target:match("^%a[%w+.-]*:") and not target:match("^[/#]")
end

function Link(link)
  if isRelative(link.target) then
    local path, fragment = link.target:match("^([^#]*)(.*)$")
    link.target = path:gsub("%.md$", ".html") .. fragment
  end
  return link
end

local function insertWindowsStart(document)
  local start = document.meta["windows-start"]
  if start == nil then
    return
  end
  document.meta["windows-start"] = nil
  local file = assert(io.open(pandoc.utils.stringify(start), "r"))
  local text = file:read("a")
  file:close()
  local position = 1
  for index, block in ipairs(document.blocks) do
    if block.t == "Header" then
      position = index + 1
      break
    end
  end
  for offset, block in ipairs(pandoc.read(text, "gfm").blocks) do
    table.insert(document.blocks, position + offset - 1, block)
  end
end

function Pandoc(document)
  insertWindowsStart(document)
  if document.meta.title == nil and document.meta.pagetitle == nil then
    for _, block in ipairs(document.blocks) do
      if block.t == "Header" then
        document.meta.pagetitle = pandoc.utils.stringify(block)
        break
      end
    end
  end
  return document
end
