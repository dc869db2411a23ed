-- A pandoc filter for the documents in the Windows ZIP: links to the Markdown
-- pages lead to their HTML versions beside them, and a page without a title
-- takes its first heading's text for the browser's title bar.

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

function Pandoc(document)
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
